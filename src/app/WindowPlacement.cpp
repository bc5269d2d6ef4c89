#include "app/WindowPlacement.h"

#include "app/SettingsFile.h"

#include <QStringList>
#include <algorithm>

namespace {
const QString kWindows = QStringLiteral("WINDOWS");
}

namespace WindowPlacement {

QRect Beside(const QRect& owner, QSize size, const QRect& available) {
  size = size.boundedTo(available.size());
  const int availableRight = available.left() + available.width();  // first column past the screen
  const int minX = available.left();
  const int maxX = availableRight - size.width();
  const int right = owner.left() + owner.width();
  const int left = owner.left() - size.width();
  int x;
  if (right >= minX && right <= maxX) {
    x = right;
  } else if (left >= minX && left <= maxX) {
    x = left;
  } else {
    const int roomRight = availableRight - right;
    const int roomLeft = owner.left() - available.left();
    x = std::clamp(roomRight >= roomLeft ? right : left, minX, maxX);
  }
  const int y = std::clamp(owner.top(), available.top(), available.top() + available.height() - size.height());
  return {QPoint(x, y), size};
}

QRect WithinScreen(const QRect& rect, const QRect& available) {
  const QSize size = rect.size().boundedTo(available.size());
  const int x = std::clamp(rect.left(), available.left(), available.left() + available.width() - size.width());
  const int y = std::clamp(rect.top(), available.top(), available.top() + available.height() - size.height());
  return {QPoint(x, y), size};
}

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
                  QStringLiteral("%1,%2,%3,%4").arg(geometry.left()).arg(geometry.top()).arg(geometry.width()).arg(geometry.height()));
}

}  // namespace WindowPlacement
