#include "app/MemoFont.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <memory>

QFont MemoFont() {
  QFont font;
  const QStringList families = QFontDatabase::families();
  for (const char* candidate : {"微软雅黑", "Microsoft YaHei", "Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei"}) {
    const QString name = QString::fromUtf8(candidate);
    if (families.contains(name, Qt::CaseInsensitive)) {
      font.setFamily(name);
      break;
    }
  }
  font.setPixelSize(12);
  return font;
}

TextMeasure MemoFontMeasure() {
  auto metrics = std::make_shared<QFontMetrics>(MemoFont());
  return [metrics](const QString& text) { return metrics->horizontalAdvance(text); };
}
