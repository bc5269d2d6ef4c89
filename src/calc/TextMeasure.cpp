#include "calc/TextMeasure.h"

QString PadToWidth(const QString& text, int width, QChar fill, const TextMeasure& measure) {
  QString padded = text;
  int last = measure(padded);
  while (last < width) {
    padded += fill;
    const int now = measure(padded);
    // A fill character without width (a font without it) would never reach
    // the width; stop rather than loop for ever.
    if (now <= last) break;
    last = now;
  }
  return padded;
}
