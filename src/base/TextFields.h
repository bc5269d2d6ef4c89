#pragma once
#include <QString>
#include <QStringList>

// Text rules shared by the formula data, the custom formula file and the
// update's texts.

// Removes leading and trailing characters up to U+0020 (control characters
// and the ASCII space); other white space, such as the ideographic space, stays.
QString TrimBlanks(const QString& text);
inline bool IsBlank(const QString& text) { return TrimBlanks(text).isEmpty(); }

// The fields of a line cut at "|" only. A field that begins with a double
// quote runs to the next undoubled quote (a doubled one stands for one, bars
// inside are kept); anything after the closing quote up to the next bar stays
// in that field. An empty line has no fields; a bar at the end gives a last,
// empty field.
QStringList SplitFields(const QString& line);
