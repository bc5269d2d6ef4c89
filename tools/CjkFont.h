#pragma once
#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

// The font of the pictures drawn at build time: 微软雅黑 where installed,
// otherwise the installed CJK sans font.
inline QString cjkFamily() {
  const QStringList families = QFontDatabase::families();
  for (const char* candidate :
       {"微软雅黑", "Microsoft YaHei", "Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei"}) {
    const QString name = QString::fromUtf8(candidate);
    if (families.contains(name, Qt::CaseInsensitive)) return name;
  }
  return QString();
}

inline QFont cjkFont(int pixels, bool bold = false) {
  QFont f(cjkFamily());
  f.setPixelSize(pixels);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}
