// Feeds arbitrary bytes, read as UTF-8, to the evaluator and to the notation
// builder. The first line is evaluated as it is; the lines after it fill a
// formula record (a1, c, a1c, b, n, kind), whose expression is evaluated with
// P and t written in as the calculation does. Any failure must be a
// NimbrelleError; a value must be finite; the number forms must read back.
#include "base/NimbrelleError.h"
#include "formula/Formula.h"
#include "formula/Notation.h"
#include "formula/NumberText.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

bool Evaluate(const QString& expression, double& value) {
  try {
    value = TFormula().Calc(expression);
  } catch (const NimbrelleError& e) {
    Check(!e.message().isEmpty(), "an error without a message");
    return false;
  }
  Check(std::isfinite(value), "a value that is not finite");
  return true;
}

void CheckNumberForms(double value) {
  const QString general = NumberText::General(value);
  const QString plain = NumberText::Plain(value);
  NumberText::Fixed5(value);
  NumberText::RoundHalfUp(value, 3);
  // A positional general form is a decimal number that reads back within the
  // 15 digits it keeps.
  if (!general.contains(u'E')) {
    Check(general == plain, "general and plain differ without an exponent");
    double back = 0;
    Check(NumberText::ParseDecimal(general, back), "a general form that does not read back");
    Check(std::fabs(back - value) <= 1e-14 * std::fabs(value) + 1e-300, "a general form off by more than 15 digits");
  }
}

// The rewriting passes taken literally, one after the other, as the oracle of
// the one-scan rewriting.
QString FourPasses(const QString& expression) {
  QString out;
  for (qsizetype i = 0; i < expression.size(); ++i) {
    const char16_t previous = i > 0 ? expression.at(i - 1).unicode() : 0;
    if (expression.at(i) == u'(' && previous >= u'0' && previous <= u'9') out += u'*';
    if (expression.at(i) == u'p' || expression.at(i) == u'P')
      out += QStringLiteral("*p");
    else
      out += expression.at(i);
  }
  out.replace(QStringLiteral("lg*P"), QStringLiteral("(10gP)"), Qt::CaseInsensitive);
  out.replace(QStringLiteral("ln*P"), QStringLiteral("(egP)"), Qt::CaseInsensitive);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QStringList lines = input.split(u'\n');

  double value = 0;
  if (Evaluate(lines.at(0), value)) CheckNumberForms(value);
  double parsed = 0;
  NumberText::ParseDecimal(lines.at(0), parsed);
  Check(RewriteForEvaluator(lines.at(0)) == FourPasses(lines.at(0)), "rewriting differs from the four passes");

  if (lines.size() > 1) {
    auto field = [&](int i) { return i < lines.size() ? lines.at(i) : QString(); };
    TFormulaObject record;
    record.a1 = field(1);
    record.c = field(2);
    record.a1c = field(3);
    record.b = field(4);
    record.n = field(5);
    record.Formula_Type = field(6).toInt();
    const NotationTexts texts = BuildNotation(record);
    const NotationTexts again = BuildNotation(record);
    Check(texts.display == again.display && texts.calculation == again.calculation, "notation not repeatable");
    QString expression = texts.calculation;
    expression.replace(u'T', QStringLiteral("10"), Qt::CaseInsensitive);
    expression.replace(u'P', QStringLiteral("2"), Qt::CaseInsensitive);
    if (Evaluate(expression, value)) CheckNumberForms(value);
    Evaluate(texts.display, value);
  }
  return 0;
}
