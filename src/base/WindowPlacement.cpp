#include "base/WindowPlacement.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <tuple>

namespace WindowPlacement {

namespace {

int RightOf(const QRect& r) { return r.left() + r.width(); }
int BottomOf(const QRect& r) { return r.top() + r.height(); }

// How far apart two rectangles are; 0 when they touch or overlap.
int Gap(const QRect& a, const QRect& b) {
  const int dx = std::max({0, b.left() - RightOf(a), a.left() - RightOf(b)});
  const int dy = std::max({0, b.top() - BottomOf(a), a.top() - BottomOf(b)});
  return dx + dy;
}

qint64 Covered(const QRect& a, const QRect& b) {
  const QRect common = a.intersected(b);
  return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

// Places of a window of `size` against the edges of the screen, the owner and
// the taken rectangles: wherever a free place is, one of these is.
std::vector<QRect> Candidates(const QRect& owner, QSize size, const std::vector<QRect>& taken, const QRect& available) {
  std::vector<int> xs{RightOf(owner), owner.left() - size.width(), available.left(), RightOf(available) - size.width()};
  std::vector<int> ys{owner.top(), available.top(), BottomOf(available) - size.height()};
  for (const QRect& r : taken) {
    xs.insert(xs.end(), {RightOf(r), r.left() - size.width(), r.left()});
    ys.insert(ys.end(), {BottomOf(r), r.top() - size.height(), r.top()});
  }
  std::vector<QRect> out;
  for (int x : xs)
    for (int y : ys) {
      const QRect place(QPoint(x, y), size);
      if (available.contains(place)) out.push_back(place);
    }
  return out;
}

// Nearer the owner first, then level with its top, then on its right.
auto Nearness(const QRect& place, const QRect& owner) {
  return std::make_tuple(Gap(place, owner), std::abs(place.top() - owner.top()), place.left() < owner.left() ? 1 : 0,
                         std::abs(place.left() - owner.left()));
}

}  // namespace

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

QSize RoomBeside(const QRect& owner, const QRect& available) {
  const int right = RightOf(available) - std::max(RightOf(owner), available.left());
  const int left = std::min(owner.left(), RightOf(available)) - available.left();
  return {std::max({0, right, left}), available.height()};
}

QRect FreePlace(const QRect& owner, QSize size, QSize minimum, const std::vector<QRect>& taken,
                const QRect& available) {
  if (available.isEmpty()) return {QPoint(RightOf(owner), owner.top()), size};
  size = size.boundedTo(available.size());
  minimum = minimum.boundedTo(size);
  const auto free = [&taken](const QRect& place) {
    return std::none_of(taken.begin(), taken.end(), [&place](const QRect& r) { return place.intersects(r); });
  };
  // The whole size where it fits, else a little smaller each time, keeping
  // the proportions as far as the minimum allows.
  for (int twentieths = 20;; --twentieths) {
    const QSize tried(std::max(minimum.width(), size.width() * twentieths / 20),
                      std::max(minimum.height(), size.height() * twentieths / 20));
    std::optional<QRect> best;
    for (const QRect& place : Candidates(owner, tried, taken, available))
      if (free(place) && (!best || Nearness(place, owner) < Nearness(*best, owner))) best = place;
    if (best) return *best;
    if (tried == minimum) break;
  }
  // No free place: the one that covers least, the owner counting ten times
  // as much as another window (the user works in it; a tool window over a
  // tool window is raised with a click).
  std::vector<QRect> places = Candidates(owner, minimum, taken, available);
  places.push_back(Beside(owner, minimum, available));
  const auto cost = [&](const QRect& place) {
    qint64 covered = 0;
    for (const QRect& r : taken) covered += Covered(place, r) * (r == owner ? 10 : 1);
    return covered;
  };
  QRect best = places.back();
  for (const QRect& place : places)
    if (std::make_tuple(cost(place), Nearness(place, owner)) < std::make_tuple(cost(best), Nearness(best, owner)))
      best = place;
  return best;
}

}  // namespace WindowPlacement
