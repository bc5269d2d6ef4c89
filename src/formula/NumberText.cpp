#include "formula/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

// Every form is produced from std::to_chars digits, never from printf or
// QLocale, so the decimal separator is a period whatever the user's locale.

namespace NumberText {
namespace {

// A value as significant decimal digits (no trailing zeros) and the decimal
// exponent of the first digit: 320.465 is "320465" and 2.
struct Digits {
  bool negative = false;
  char digits[24] = {};
  int count = 0;
  int exponent = 0;
};

Digits SignificantDigits(double v, int precision) {
  Digits d;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, precision - 1);
  const char* p = buffer;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  // p is at the 'e'; the exponent always carries its sign.
  const bool negativeExponent = p + 1 < result.ptr && p[1] == '-';
  int exponent = 0;
  for (const char* q = p + 2; q < result.ptr; ++q) exponent = exponent * 10 + (*q - '0');
  d.exponent = negativeExponent ? -exponent : exponent;
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

QString NonFinite(double v) {
  if (std::isnan(v)) return QStringLiteral("NAN");
  return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Positional digits: the integer digits (a single 0 when there are none) and,
// when there are any, a period and the fraction.
QString Positional(const Digits& d) {
  QString out;
  out.reserve(d.count + 24);
  if (d.negative) out += u'-';
  if (d.exponent < 0) {
    out += QLatin1String("0.");
    for (int i = 0; i < -d.exponent - 1; ++i) out += u'0';
    out += QLatin1String(d.digits, d.count);
    return out;
  }
  const int integerDigits = d.exponent + 1;
  for (int i = 0; i < integerDigits; ++i) out += i < d.count ? QChar::fromLatin1(d.digits[i]) : QChar(u'0');
  if (d.count > integerDigits) {
    out += u'.';
    out += QLatin1String(d.digits + integerDigits, d.count - integerDigits);
  }
  return out;
}

QString Scientific(const Digits& d, int minimumExponentDigits) {
  QString out;
  if (d.negative) out += u'-';
  out += QChar::fromLatin1(d.digits[0]);
  if (d.count > 1) {
    out += u'.';
    out += QLatin1String(d.digits + 1, d.count - 1);
  }
  out += u'E';
  if (d.exponent < 0) out += u'-';
  out += QString::number(std::abs(d.exponent)).rightJustified(minimumExponentDigits, u'0');
  return out;
}

QString GeneralForm(double v, int minimumExponentDigits) {
  if (!std::isfinite(v)) return NonFinite(v);
  if (v == 0.0) return QStringLiteral("0");
  const Digits d = SignificantDigits(v, 15);
  // The range is judged after rounding to 15 digits: 999999999999999.9 is 1E015.
  if (d.exponent >= -4 && d.exponent <= 14) return Positional(d);
  return Scientific(d, minimumExponentDigits);
}

}  // namespace

QString General(double v) { return GeneralForm(v, 3); }

QString Plain(double v) { return GeneralForm(v, 1); }

QString Fixed5(double v) {
  if (!std::isfinite(v)) return NonFinite(v);
  if (v == 0.0) return QStringLiteral("0");
  // Round the 15-digit decimal form, not the binary value, so that a value
  // written as ...5 in its shortest form rounds up as the reader expects.
  const Digits d = SignificantDigits(v, 15);
  // Number of digits that stay: those up to the fifth decimal.
  const int keep = d.exponent + 1 + 5;
  if (keep < 0) return QStringLiteral("0");
  char digits[40] = {};
  int count = 0;
  int exponent = d.exponent;
  if (keep >= d.count) {
    for (int i = 0; i < d.count; ++i) digits[count++] = d.digits[i];
  } else {
    const bool up = keep < d.count && d.digits[keep] >= '5';
    for (int i = 0; i < keep; ++i) digits[count++] = d.digits[i];
    if (up) {
      int i = count - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        // All nines (or nothing kept): a new leading 1.
        for (int j = count; j > 0; --j) digits[j] = digits[j - 1];
        digits[0] = '1';
        ++count;
        ++exponent;
      }
    }
    while (count > 0 && digits[count - 1] == '0') --count;
    if (count == 0) return QStringLiteral("0");
  }
  Digits rounded;
  rounded.negative = d.negative;
  std::copy(digits, digits + count, rounded.digits);
  rounded.count = count;
  rounded.exponent = exponent;
  return Positional(rounded);
}

double RoundHalfUp(double value, unsigned char decimals) {
  double m = 1.0;
  for (unsigned i = 0; i < decimals; ++i) m *= 10.0;
  const double y = value * m;
  // A value this large has no decimals left to round; truncating it through an
  // integer type would overflow.
  if (!std::isfinite(y) || std::fabs(y) >= 4503599627370496.0) return value;
  double r = std::trunc(y);
  const double f = y - r;
  if (f >= 0.5) r += 1.0;
  return r / m;
}

bool ParseDecimal(const QString& text, double& value) {
  // Accepted: an optional sign, digits with at most one period, at least one
  // digit. Rejected: blanks anywhere, exponents, separators other than the
  // period, and numbers beyond the range of a double. A sign is accepted
  // because "-2" is a number; whether a negative value makes sense is for the
  // caller's range check to say.
  const qsizetype n = text.size();
  if (n == 0) return false;
  std::string ascii;
  ascii.reserve(size_t(n));
  qsizetype i = 0;
  const char16_t first = text.at(0).unicode();
  if (first == u'+' || first == u'-') {
    if (first == u'-') ascii += '-';
    ++i;
  }
  bool point = false;
  int digits = 0;
  for (; i < n; ++i) {
    const char16_t c = text.at(i).unicode();
    if (c >= u'0' && c <= u'9') {
      ascii += char(c);
      ++digits;
    } else if (c == u'.' && !point) {
      ascii += '.';
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  double parsed = 0.0;
  const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed, std::chars_format::fixed);
  if (result.ec == std::errc::result_out_of_range) {
    // Too many digits after the point read as zero; too many before it cannot
    // be held.
    const auto dot = ascii.find('.');
    const std::string integer = ascii.substr(0, dot);
    if (integer.find_first_not_of("-0") != std::string::npos) return false;
    value = 0.0;
    return true;
  }
  if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size()) return false;
  value = parsed;
  return true;
}

}  // namespace NumberText
