#include "calc/TextMeasure.h"

QString PadToWidth(const QString& text, int width, QChar fill, const TextMeasure& measure) {
  QString padded = text;
  while (measure(padded) < width) padded += fill;
  return padded;
}
