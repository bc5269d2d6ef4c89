#include "calc/TextMeasure.h"

QString PadToWidth(const QString& text, int width, QChar fill, const TextMeasure& measure) {
  const int start = measure(text);
  if (start >= width) return text;
  // Measuring shapes the whole text, which is slow in a real font; guess the
  // count from the width of one fill character, then settle it by measuring,
  // so the result is the shortest padding that reaches the width.
  const int fillWidth = measure(QString(fill));
  qsizetype count = fillWidth > 0 ? (width - start + fillWidth - 1) / fillWidth : 1;
  int now = measure(text + QString(count, fill));
  while (now < width) {
    const int next = measure(text + QString(count + 1, fill));
    // A fill character without width would never reach the width.
    if (next <= now) return text + QString(count, fill);
    ++count;
    now = next;
  }
  while (count > 1 && measure(text + QString(count - 1, fill)) >= width) --count;
  return text + QString(count, fill);
}
