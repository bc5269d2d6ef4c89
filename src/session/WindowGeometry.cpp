#include "session/WindowGeometry.h"

#include "session/SettingsFile.h"

#include <QStringList>

namespace {
const QString kWindows = QStringLiteral("WINDOWS");
}

namespace WindowPlacement {

std::optional<QRect> ReadGeometry(const SettingsFile& ini, const QString& window) {
  const QStringList parts = ini.readString(kWindows, window).split(u',');
  if (parts.size() != 4) return std::nullopt;
  int v[4];
  for (int i = 0; i < 4; ++i)
    if (!SettingsFile::ParseInteger(parts[i].trimmed(), v[i])) return std::nullopt;
  if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
  return QRect(v[0], v[1], v[2], v[3]);
}

void WriteGeometry(SettingsFile& ini, const QString& window, const QRect& geometry) {
  ini.writeString(kWindows, window,
                  QStringLiteral("%1,%2,%3,%4")
                      .arg(geometry.left())
                      .arg(geometry.top())
                      .arg(geometry.width())
                      .arg(geometry.height()));
}

}  // namespace WindowPlacement
