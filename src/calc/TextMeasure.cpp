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

TextMeasure RememberingMeasure(TextMeasure measure) {
  auto widths = std::make_shared<QHash<QString, int>>();
  return [measure = std::move(measure), widths](const QString& text) {
    const auto known = widths->constFind(text);
    if (known != widths->constEnd()) return *known;
    // Bounded: a long session of typing must not grow it without end.
    if (widths->size() > 512) widths->clear();
    const int w = measure(text);
    widths->insert(text, w);
    return w;
  };
}

ReportMeasure::ReportMeasure(TextMeasure measure)
    : measure_(RememberingMeasure(std::move(measure))), padded_(std::make_shared<QHash<PadKey, QString>>()) {}

QString ReportMeasure::pad(const QString& text, int width, QChar fill) const {
  PadKey key{text, width, fill.unicode()};
  const auto known = padded_->constFind(key);
  if (known != padded_->constEnd()) return *known;
  // Bounded as the widths are.
  if (padded_->size() > 512) padded_->clear();
  QString result = PadToWidth(text, width, fill, measure_);
  padded_->insert(std::move(key), result);
  return result;
}
