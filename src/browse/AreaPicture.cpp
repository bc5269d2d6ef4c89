#include "browse/AreaPicture.h"

#include <QDir>

bool IsSafePictureName(const QString& name) {
  if (name.isEmpty() || name.size() > 100) return false;
  if (name.contains(QStringLiteral(".."))) return false;
  for (const QChar c : name) {
    // Separators and the characters Windows refuses in a file name, control
    // characters included; ':' would also name a drive or a stream.
    if (c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
        c == u'<' || c == u'>' || c == u'|' || c.unicode() == 0x7f)
      return false;
  }
  const QChar first = name.front(), last = name.back();
  if (first.isSpace() || last.isSpace() || last == u'.' || first == u'.') return false;
  // Device names of Windows are no files.
  static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
  const QString upper = name.toUpper();
  if (devices.contains(upper)) return false;
  if (upper.size() == 4 && (upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT"))) &&
      upper[3].isDigit())
    return false;
  return true;
}

QStringList AreaPictureCandidates(const QString& resDir, const QString& province, const QString& city) {
  QStringList files;
  if (!IsSafePictureName(province)) return files;
  const QString dir = QDir::fromNativeSeparators(resDir).endsWith(QLatin1Char('/'))
                          ? QDir::fromNativeSeparators(resDir)
                          : QDir::fromNativeSeparators(resDir) + u'/';
  const QString cityName = province + u'-' + city;
  const bool citySafe = IsSafePictureName(city) && IsSafePictureName(cityName);
  for (const char* ext : {".jpg", ".png", ".gif", ".bmp"}) {
    files << dir + province + QLatin1String(ext);
    if (citySafe) files << dir + cityName + QLatin1String(ext);
  }
  return files;
}
