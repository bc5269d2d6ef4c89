#include "browse/ElidedName.h"

#include <cstdlib>
#include <limits>

namespace {
const QString kEllipsis = QStringLiteral("…");

// How many of `others` (other than `name`) the shortened form head…tail could
// stand for.
int Ambiguity(const QString& name, const QString& head, const QString& tail, const QStringList& others) {
  int count = 0;
  for (const QString& other : others) {
    if (other == name) continue;
    if (other.size() >= head.size() + tail.size() && other.startsWith(head) && other.endsWith(tail)) ++count;
  }
  return count;
}
}  // namespace

QString ElideName(const QString& name, int width, const QStringList& others, const TextWidth& measure) {
  if (measure(name) <= width) return name;
  const int n = int(name.size());
  QString best;
  int bestAmbiguity = std::numeric_limits<int>::max();
  int bestBalance = std::numeric_limits<int>::max();
  int bestShown = -1;
  for (int head = 0; head < n; ++head) {
    // The longest end that fits after this beginning.
    int tail = n - head - 1;
    while (tail > 0 && measure(name.left(head) + kEllipsis + name.right(tail)) > width) --tail;
    const QString shown = name.left(head) + kEllipsis + name.right(tail);
    if (measure(shown) > width) {
      if (head == 0) continue;
      break;  // longer beginnings do not fit either
    }
    const int ambiguity = Ambiguity(name, name.left(head), name.right(tail), others);
    const int balance = std::abs(measure(name.left(head)) - measure(name.right(tail)));
    const int kept = head + tail;
    if (ambiguity < bestAmbiguity || (ambiguity == bestAmbiguity && kept > bestShown) ||
        (ambiguity == bestAmbiguity && kept == bestShown && balance < bestBalance)) {
      best = shown;
      bestAmbiguity = ambiguity;
      bestBalance = balance;
      bestShown = kept;
    }
  }
  return best.isEmpty() ? kEllipsis : best;
}
