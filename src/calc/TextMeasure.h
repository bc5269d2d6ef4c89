#pragma once
#include <QHash>
#include <QString>
#include <functional>
#include <memory>

// Width of a text in pixels in the report's font. The window, the batch and
// the command-line tool measure with the report font's table (ReportFont);
// tests pass a fixed measure.
using TextMeasure = std::function<int(const QString&)>;

// The text with fill characters appended until it is at least `width` wide.
QString PadToWidth(const QString& text, int width, QChar fill, const TextMeasure& measure);

// The same measure remembering the widths it gave: the report's pieces come
// back on every key release, and measuring in a real font is slow.
TextMeasure RememberingMeasure(TextMeasure measure);

// The report's font as a calculation uses it: widths, and pieces padded to a
// width, both remembered. The same pieces come back on every calculation and
// padding one takes several measurements of longer and longer texts, so a
// piece padded once is not padded again. Copies share what is remembered;
// one calculation at a time uses it.
class ReportMeasure {
 public:
  explicit ReportMeasure(TextMeasure measure);

  int width(const QString& text) const { return measure_(text); }
  // PadToWidth in this font.
  QString pad(const QString& text, int width, QChar fill) const;

 private:
  struct PadKey {
    QString text;
    int width = 0;
    char16_t fill = u' ';
    bool operator==(const PadKey& other) const {
      return width == other.width && fill == other.fill && text == other.text;
    }
  };
  friend size_t qHash(const PadKey& key, size_t seed) { return qHashMulti(seed, key.text, key.width, key.fill); }

  TextMeasure measure_;
  std::shared_ptr<QHash<PadKey, QString>> padded_;
};
