#include "common/MemoFont.h"

#include <QFontDatabase>
#include <QStringList>

QString FirstInstalledFamily(std::initializer_list<const char*> candidates) {
  const QStringList families = QFontDatabase::families();
  for (const char* candidate : candidates) {
    const QString name = QString::fromUtf8(candidate);
    if (families.contains(name, Qt::CaseInsensitive)) return name;
  }
  return QString();
}

QFont MemoFont() {
  QFont font;
  const QString family =
      FirstInstalledFamily({"微软雅黑", "Microsoft YaHei", "Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei"});
  if (!family.isEmpty()) font.setFamily(family);
  font.setPixelSize(12);
  return font;
}
