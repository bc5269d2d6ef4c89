#include "base/WindowPlacement.h"

#include <algorithm>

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

}  // namespace WindowPlacement
