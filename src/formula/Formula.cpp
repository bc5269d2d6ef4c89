#include "formula/Formula.h"

#include "base/NimbrelleError.h"

#include <QVarLengthArray>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// The evaluator runs once per calculation and once per interval parameter, and
// the whole-database test runs it thousands of times, so it works directly on
// the UTF-16 data and keeps its three working containers on the stack for the
// expressions it meets in practice; longer input spills to the heap instead of
// failing. Nothing here recurses, so deep nesting cannot exhaust the stack.

namespace {

const char16_t kPi = u'\u220F';  // "∏"
constexpr double kPiValue = 3.1415926;
constexpr double kEValue = 2.71828;

[[noreturn]] void InvalidExpression() { throw NimbrelleError(EvaluatorMessage::InvalidExpression()); }
[[noreturn]] void Unrecognised() { throw NimbrelleError(EvaluatorMessage::Unrecognised()); }
[[noreturn]] void Unbalanced() { throw NimbrelleError(EvaluatorMessage::Unbalanced()); }
[[noreturn]] void InvalidOperation() { throw NimbrelleError(EvaluatorMessage::InvalidOperation()); }
[[noreturn]] void DivisionByZero() { throw NimbrelleError(EvaluatorMessage::DivisionByZero()); }
[[noreturn]] void Overflow() { throw NimbrelleError(EvaluatorMessage::Overflow()); }

bool IsOperator(char16_t c) {
  switch (c) {
    case u'(':
    case u')':
    case u'+':
    case u'-':
    case u'*':
    case u'/':
    case u'^':
    case u'g': return true;
    default: return false;
  }
}

int Precedence(char16_t op) {
  switch (op) {
    case u'+':
    case u'-': return 1;
    case u'*':
    case u'/': return 2;
    case u'^':
    case u'g': return 3;
    default: return 0;  // "("
  }
}

// One entry of the postfix list. Operands are read while the list is built,
// but a bad one only fails when the evaluation reaches it, so the first
// failure in evaluation order is the one reported.
struct Entry {
  enum Kind : uint8_t { Value, Operator, Unreadable, TooLarge };
  Kind kind;
  char16_t op;
  double value;
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Digits with an optional point (either side may be empty, not both),
// optionally followed by E or e and digits.
bool IsDecimalNumber(const char16_t* s, qsizetype n) {
  qsizetype i = 0;
  qsizetype mantissaDigits = 0;
  while (i < n && IsDigit(s[i])) ++i, ++mantissaDigits;
  if (i < n && s[i] == u'.') {
    ++i;
    while (i < n && IsDigit(s[i])) ++i, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return false;
  if (i < n && (s[i] == u'E' || s[i] == u'e')) {
    ++i;
    const qsizetype start = i;
    while (i < n && IsDigit(s[i])) ++i;
    if (i == start) return false;
  }
  return i == n;
}

// Reads the text of an operand (spaces already dropped) into an entry.
Entry ReadOperand(const char16_t* s, qsizetype n) {
  if (n == 1 && s[0] == kPi) return {Entry::Value, 0, kPiValue};
  if (n == 1 && s[0] == u'e') return {Entry::Value, 0, kEValue};
  if (!IsDecimalNumber(s, n)) return {Entry::Unreadable, 0, 0.0};

  char small[64] = {};
  std::string large;
  char* text = small;
  if (n > qsizetype(sizeof small)) {
    large.resize(size_t(n));
    text = large.data();
  }
  for (qsizetype i = 0; i < n; ++i) text[i] = char(s[i]);
  double value = 0.0;
  const auto result = std::from_chars(text, text + n, value, std::chars_format::general);
  if (result.ec == std::errc()) return {Entry::Value, 0, value};
  // Out of range: decide between a number too large for a double and one so
  // small that it reads as zero, from the position of its first significant
  // digit and its exponent.
  qsizetype firstNonZero = -1, point = n, exponentAt = n;
  for (qsizetype i = 0; i < n; ++i) {
    if (text[i] == '.')
      point = i;
    else if (text[i] == 'E' || text[i] == 'e') {
      exponentAt = i;
      break;
    } else if (firstNonZero < 0 && text[i] != '0')
      firstNonZero = i;
  }
  if (point > exponentAt) point = exponentAt;
  if (firstNonZero < 0) return {Entry::Value, 0, 0.0};
  // Decimal exponent of the first significant digit, kept in doubles so that
  // absurdly long exponents cannot overflow an integer.
  double magnitude = firstNonZero < point ? double(point - firstNonZero - 1) : -double(firstNonZero - point);
  double exponent = 0.0;
  for (qsizetype i = exponentAt + 1; i < n; ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1e12);
  magnitude += exponent;
  if (magnitude > 0) return {Entry::TooLarge, 0, 0.0};
  return {Entry::Value, 0, 0.0};
}

// L raised to a whole R, |R| <= 2147483647, by repeated squaring.
double IntPower(double base, int64_t exponent) {
  uint64_t e = uint64_t(exponent < 0 ? -exponent : exponent);
  double result = 1.0;
  double square = base;
  while (e != 0) {
    if (e & 1u) result *= square;
    e >>= 1;
    if (e != 0) square *= square;
  }
  if (exponent >= 0) return result;
  if (base == 0.0) DivisionByZero();
  // The positive power underflowed to zero: its reciprocal is too large.
  if (result == 0.0) Overflow();
  return 1.0 / result;
}

double Power(double left, double right) {
  if (right == std::trunc(right) && std::fabs(right) <= 2147483647.0) return IntPower(left, int64_t(right));
  if (left == 0.0) return 0.0;
  if (left < 0.0) InvalidOperation();
  return std::exp(right * std::log(left));
}

double Logarithm(double base, double value) {
  if (value < 0.0 || base < 0.0) InvalidOperation();
  if (value == 0.0 || base == 0.0) DivisionByZero();
  const double denominator = std::log2(base);
  const double numerator = std::log2(value);
  if (denominator == 0.0) {
    if (numerator == 0.0) InvalidOperation();
    DivisionByZero();
  }
  return numerator / denominator;
}

double Apply(char16_t op, double left, double right) {
  double result = 0.0;
  switch (op) {
    case u'+': result = left + right; break;
    case u'-': result = left - right; break;
    case u'*': result = left * right; break;
    case u'/':
      // A zero divisor used to give 0 silently, which turned a broken formula
      // into a plausible intensity; it is an error.
      if (right == 0.0) DivisionByZero();
      result = left / right;
      break;
    case u'^': result = Power(left, right); break;
    case u'g': result = Logarithm(left, right); break;
  }
  if (std::isnan(result)) InvalidOperation();
  if (std::isinf(result)) Overflow();
  return result;
}

}  // namespace

namespace EvaluatorMessage {
QString InvalidExpression() { return QStringLiteral("无效的表达式"); }
QString Unrecognised() { return QStringLiteral("无法识别的数值!"); }
QString Unbalanced() { return QStringLiteral("表达式有误：运算符缺少运算数"); }
QString InvalidOperation() { return QStringLiteral("无效的运算：结果不是实数"); }
QString DivisionByZero() { return QStringLiteral("运算中出现除以零"); }
QString Overflow() { return QStringLiteral("运算结果超出数值范围"); }
}  // namespace EvaluatorMessage

double TFormula::ConstValue(const QString& name) {
  if (name.size() == 1 && name.at(0).unicode() == kPi) return kPiValue;
  if (name == QLatin1String("e")) return kEValue;
  Unrecognised();
}

double TFormula::Calc(const QString& AFormulaStr) {
  if (AFormulaStr.isEmpty()) InvalidExpression();
  const char16_t* text = reinterpret_cast<const char16_t*>(AFormulaStr.utf16());
  const qsizetype length = AFormulaStr.size();

  // First pass: operator-precedence conversion to postfix.
  QVarLengthArray<Entry, 64> postfix;
  QVarLengthArray<char16_t, 32> operators;
  QVarLengthArray<char16_t, 64> pending;
  auto flushOperand = [&] {
    if (pending.empty()) return;
    postfix.push_back(ReadOperand(pending.data(), pending.size()));
    pending.clear();
  };
  for (qsizetype i = 0; i < length; ++i) {
    const char16_t c = text[i];
    if (c == u' ') continue;
    if (!IsOperator(c)) {
      pending.push_back(c);
      continue;
    }
    flushOperand();
    if (c == u'(') {
      operators.push_back(c);
    } else if (c == u')') {
      bool matched = false;
      while (!operators.empty()) {
        const char16_t top = operators.back();
        operators.pop_back();
        if (top == u'(') {
          matched = true;
          break;
        }
        postfix.push_back({Entry::Operator, top, 0.0});
      }
      // A ")" without its "(" used to empty the stack and carry on, so a
      // mistyped expression still produced a number.
      if (!matched) InvalidExpression();
    } else {
      const int precedence = Precedence(c);
      while (!operators.empty() && Precedence(operators.back()) >= precedence && operators.back() != u'(') {
        postfix.push_back({Entry::Operator, operators.back(), 0.0});
        operators.pop_back();
      }
      operators.push_back(c);
    }
  }
  flushOperand();
  // What is left goes to the list, an unmatched "(" included: it then fails as
  // an operand that is not a number.
  while (!operators.empty()) {
    const char16_t top = operators.back();
    operators.pop_back();
    if (top == u'(')
      postfix.push_back({Entry::Unreadable, 0, 0.0});
    else
      postfix.push_back({Entry::Operator, top, 0.0});
  }

  // An expression without a single operand (blanks only, "()") has no value.
  if (postfix.empty()) InvalidExpression();
  // A lone operator is read as an operand, and so fails as one.
  if (postfix.size() == 1 && postfix[0].kind == Entry::Operator) Unrecognised();

  // Second pass: evaluation with a stack of numbers.
  QVarLengthArray<double, 64> values;
  for (qsizetype i = 0; i < postfix.size(); ++i) {
    const Entry& entry = postfix[i];
    switch (entry.kind) {
      case Entry::Value: values.push_back(entry.value); break;
      case Entry::Unreadable: Unrecognised();
      case Entry::TooLarge: Overflow();
      case Entry::Operator: {
        if (values.empty()) Unbalanced();
        const double right = values.back();
        values.pop_back();
        if (values.empty()) Unbalanced();
        const double left = values.back();
        values.back() = Apply(entry.op, left, right);
        break;
      }
    }
  }
  // Operands that no operator joined (2(3), 2(3)+1) used to be ignored, which
  // gave a wrong value instead of an error.
  if (values.size() != 1) InvalidExpression();
  return values.back();
}
