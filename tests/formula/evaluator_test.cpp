#include "base/NimbrelleError.h"
#include "formula/Formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// Evaluates and returns either the value or the message of the failure.
struct Outcome {
  std::optional<double> value;
  QString message;
};

Outcome Evaluate(const QString& expression) {
  try {
    return {TFormula().Calc(expression), QString()};
  } catch (const NimbrelleError& e) {
    return {std::nullopt, e.message()};
  }
}

struct ValueCase {
  const char* expression;
  double expected;
};

TEST(Evaluator, Values) {
  const ValueCase cases[] = {
      {"1+2*3", 7},
      {"(1+2)*3", 9},
      {"10-4-3", 3},  // left associative
      {"64/4/2", 8},
      {"2^3^2", 64},    // ^ is left associative too
      {"2*10g100", 4},  // g binds like ^
      {"10g100^2", 4},
      {"2^10", 1024},
      {"2^(0-2)", 0.25},  // negative whole exponent: reciprocal
      {"0^0", 1},
      {"0^0.5", 0},
      {"4^0.5", 2},
      {"1 2+3", 15},  // the space is dropped, 12 is one operand
      {"(5)", 5},
      {"((((7))))", 7},
      {"e", 2.71828},
      {"\u220F*2", 6.2831852},
      {"1E3+1", 1001},
      {"1e3+1", 1001},
      {".5+5.", 5.5},
      {"eg1", 0},
      {"2g8", 3},
      {"(0-8)^3", -512},
      {"(0-2)^(0-3)", -0.125},
      {"1^2147483647", 1},  // the largest whole exponent still goes by squaring
      {"(0-1)^2147483647", -1},
      {"  3 * 4 ", 12},
  };
  for (const ValueCase& c : cases) {
    const Outcome o = Evaluate(QString::fromUtf8(c.expression));
    ASSERT_TRUE(o.value.has_value()) << c.expression << " failed: " << o.message.toStdString();
    EXPECT_NEAR(*o.value, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected))) << c.expression;
  }
}

TEST(Evaluator, StormFormulaExample) {
  const double q = TFormula().Calc(QStringLiteral("2011*(1+0.811*(10g2))/(10+8)^(0.711)"));
  EXPECT_NEAR(q, 320.465, 0.0005);
  // ln through the constant e = 2.71828, not the exact base.
  const double i = TFormula().Calc(QStringLiteral("(9.17+7.8*(eg2))/(10+6)^(0.6)"));
  const double expected = (9.17 + 7.8 * std::log2(2.0) / std::log2(2.71828)) / std::exp(0.6 * std::log(16.0));
  EXPECT_DOUBLE_EQ(i, expected);
}

struct FailureCase {
  const char* expression;
  const char* message;
};

TEST(Evaluator, Failures) {
  const char* invalid = "无效的表达式";
  const char* unrecognised = "无法识别的数值!";
  // Every message is the program's own Chinese, never the English of a
  // runtime library.
  const char* unbalanced = "表达式有误：运算符缺少运算数";
  const char* invalidOp = "无效的运算：结果不是实数";
  const char* zeroDiv = "运算中出现除以零";
  const char* overflow = "运算结果超出数值范围";
  const FailureCase cases[] = {
      {"", invalid},
      {"   ", invalid},  // no operand at all
      {"()", invalid},
      {"2(3)", invalid},    // two operands, no operator between them
      {"2(3)+1", invalid},  // the 2 would be left over
      {"1 (2) (3)", invalid},
      {"1+2)", invalid},  // ")" without its "("
      {")", invalid},
      {"2011*(1+0.8(10g2))", invalid},  // a free-form text missing its "*"
      {"(1+2", unrecognised},           // the lone "(" is read as an operand
      {"(", unrecognised},
      {"+", unrecognised},
      {"E", unrecognised},
      {"t+1", unrecognised},
      {"1E-3", unrecognised},  // the exponent's sign is an operator
      {"1,5", unrecognised},
      {"1E", unrecognised},
      {".", unrecognised},
      {"1..2", unrecognised},
      {"1\t+2", unrecognised},  // only U+0020 is dropped
      {"ee", unrecognised},
      {"\u220F\u220F", unrecognised},
      {"-5", unbalanced},
      {"(10+-2)", unbalanced},
      {"2*-3", unbalanced},
      {"1+", unbalanced},
      {"-5+t", unbalanced},  // evaluation order: the "-" fails before t is read
      {"(0-8)^0.5", invalidOp},
      {"10g(0-1)", invalidOp},
      {"1g1", invalidOp},
      {"(0-2)g8", invalidOp},
      {"10g0", zeroDiv},
      {"0g5", zeroDiv},
      {"1g5", zeroDiv},
      {"0^(0-2)", zeroDiv},
      {"8/0", zeroDiv},  // no longer a silent 0
      {"0/0", zeroDiv},
      {"8/(1-1)", zeroDiv},
      {"10^400", overflow},
      {"1E300*1E300", overflow},
      {"1E300/0.001^100", overflow},
      {"0.001^(0-400)", overflow},  // 0.001^400 underflows; its reciprocal is huge
      {"10^1000.5", overflow},
      {"(0-1)^2147483648", invalidOp},
      {"1E400", overflow},
      {"1E999999999999999999999", overflow},
  };
  for (const FailureCase& c : cases) {
    const Outcome o = Evaluate(QString::fromUtf8(c.expression));
    EXPECT_FALSE(o.value.has_value()) << c.expression << " gave " << o.value.value_or(0);
    EXPECT_EQ(o.message, QString::fromUtf8(c.message)) << c.expression;
  }
}

TEST(Evaluator, TinyLiteralsReadAsZeroOrDenormal) {
  EXPECT_EQ(TFormula().Calc(QStringLiteral("0.") + QString(500, u'0') + QStringLiteral("1+2")), 2.0);
  EXPECT_EQ(TFormula().Calc(QString(500, u'0') + QStringLiteral("7")), 7.0);
}

TEST(Evaluator, ConstValue) {
  EXPECT_EQ(TFormula::ConstValue(QStringLiteral("\u220F")), 3.1415926);
  EXPECT_EQ(TFormula::ConstValue(QStringLiteral("e")), 2.71828);
  for (const char* name : {"E", "pi", "", "ee"}) {
    try {
      TFormula::ConstValue(QString::fromUtf8(name));
      ADD_FAILURE() << name << " was accepted";
    } catch (const NimbrelleError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("无法识别的数值!")) << name;
    }
  }
}

// Nothing recurses, so nesting and length are limited only by memory.
TEST(Evaluator, DeepNestingAndLongInput) {
  const int depth = 200000;
  const QString nested = QString(depth, u'(') + QStringLiteral("1+1") + QString(depth, u')');
  EXPECT_EQ(TFormula().Calc(nested), 2.0);
  EXPECT_EQ(Evaluate(QString(depth, u'(')).message, QStringLiteral("无法识别的数值!"));
  EXPECT_EQ(Evaluate(QString(depth, u')')).message, QStringLiteral("无效的表达式"));

  QString sum = QStringLiteral("0");
  for (int i = 0; i < 100000; ++i) sum += QStringLiteral("+1");
  EXPECT_EQ(TFormula().Calc(sum), 100000.0);
  QString power = QStringLiteral("1");
  for (int i = 0; i < 100000; ++i) power += QStringLiteral("^1");
  EXPECT_EQ(TFormula().Calc(power), 1.0);
  EXPECT_DOUBLE_EQ(TFormula().Calc(QStringLiteral("0.") + QString(100000, u'9')), 1.0);
}

}  // namespace
