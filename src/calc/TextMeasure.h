#pragma once
#include <QString>
#include <functional>

// Width of a text in pixels in the report's font. The window and the
// command-line tool measure with MemoFont(); tests pass a fixed measure.
using TextMeasure = std::function<int(const QString&)>;

// The text with fill characters appended until it is at least `width` wide.
QString PadToWidth(const QString& text, int width, QChar fill, const TextMeasure& measure);

// The same measure remembering the widths it gave: the report's pieces come
// back on every key release, and measuring in a real font is slow.
TextMeasure RememberingMeasure(TextMeasure measure);
