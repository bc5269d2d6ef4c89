#pragma once
#include <QString>

// The number forms of the report and of the expressions. All of them write a
// period as decimal separator whatever the locale.
namespace NumberText {
// "%g": 15 significant digits; positional for 0.0001 <= |v| < 1E15, otherwise
// d.dddE-005 / 2E020 (at least three exponent digits, no "+"). Zero is "0";
// values that are not finite, which the evaluator never returns, are "INF",
// "-INF" and "NAN".
QString General(double v);
// As General, with the exponent written without leading zeros (1.5E-5, 2E20).
QString Plain(double v);
// "###0.#####": at most five decimals, half away from zero, no trailing zeros.
QString Fixed5(double v);
// Half up on the binary value, in doubles so that large values cannot overflow.
double RoundHalfUp(double value, unsigned char decimals);
// Reads a decimal number with the period as separator: an optional leading
// "+" or "-", digits and at most one period, at least one digit. No exponent,
// no blanks, no other separators, nothing beyond the range of a double. False
// (and `value` untouched) when the text is not such a number; a negative value
// is a number, its range is for the caller to check.
bool ParseDecimal(const QString& text, double& value);
}  // namespace NumberText
