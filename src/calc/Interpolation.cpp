// Interval parameters (parameters written as expressions in P and T) and
// formulas interpolated between neighbouring return periods.
#include "calc/Interpolation.h"

#include "base/NimbrelleError.h"
#include "calc/CalcText.h"
#include "calc/StormCalc.h"
#include "formula/Formula.h"
#include "formula/NumberText.h"

#include <cmath>

using CalcText::G;

QString InterpolateValue(double y1, double y2, double x, double x1, double x2) {
  if (x1 == x2) throw NimbrelleError(QStringLiteral("插值所用两个公式的重现期相同（P=%1），无法插值").arg(G(x1)));
  const double slope = (y2 - y1) / (x2 - x1);
  const double y = slope * (x - x1) + y1;
  if (!std::isfinite(y)) throw NimbrelleError(QStringLiteral("插值结果不是有效的数值"));
  return NumberText::Fixed5(y);
}

double ReturnPeriodOf(const TFormulaObject& formula) {
  double p = 0;
  if (!CalcText::ReadDecimal(formula.A_condition.mid(2), p))
    throw NimbrelleError(QStringLiteral("无法从适用条件\"%1\"读出公式的重现期").arg(formula.A_condition));
  return p;
}

void CheckParameterText(const QString& name, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    if (c != u'P' && c != u'p' && c != u'T' && c != u't') continue;
    qsizetype before = i - 1;
    while (before >= 0 && text.at(before).unicode() <= 0x20) --before;
    if (before < 0) continue;
    const char16_t b = text.at(before).unicode();
    if ((b >= u'0' && b <= u'9') || b == u'.')
      throw NimbrelleError(QStringLiteral("参数%1“%2”无法识别：数字与P或T相乘时请写出乘号，如0.1*T").arg(name, text));
  }
}

void CheckParameterTexts(const TFormulaObject& formula) {
  CheckParameterText(QStringLiteral("A"), formula.a1);
  CheckParameterText(QStringLiteral("c"), formula.c);
  CheckParameterText(QStringLiteral("Ac"), formula.a1c);
  CheckParameterText(QStringLiteral("b"), formula.b);
  CheckParameterText(QStringLiteral("n"), formula.n);
}

namespace {

bool mentionsPOrT(const QString& text) {
  return text.contains(u'P', Qt::CaseInsensitive) || text.contains(u'T', Qt::CaseInsensitive);
}

double readParameter(const QString& text, const char16_t* name) {
  double v = 0;
  if (!CalcText::ReadDecimal(CalcText::TrimBlanks(text), v))
    throw NimbrelleError(QStringLiteral("插值公式的参数%1\"%2\"不是数值").arg(QString::fromUtf16(name), text));
  return v;
}

}  // namespace

QString StormCalc::EvaluateParameter(const QString& text) {
  QString expression = text;
  // The evaluator writes logarithms as base g argument: 10gx and egx. Only
  // these names are matched in either case; the rest of the text (the
  // constant e, the operator g) is read as written.
  expression.replace(QStringLiteral("LN"), QStringLiteral("*eg"), Qt::CaseInsensitive);
  expression.replace(QStringLiteral("LG"), QStringLiteral("*10g"), Qt::CaseInsensitive);
  expression.replace(QStringLiteral("P"), NumberText::Plain(InputData.A_重现期), Qt::CaseInsensitive);
  expression.replace(QStringLiteral("T"), NumberText::Plain(InputData.A_降雨历时), Qt::CaseInsensitive);
  const double value = TFormula().Calc(expression);
  if (!std::isfinite(value)) throw NimbrelleError(QStringLiteral("区间变量\"%1\"的计算结果不是有效的数值").arg(text));
  const QString result = NumberText::Fixed5(value);
  CalcReport += result + QStringLiteral("\r\n");
  return result;
}

void StormCalc::EvaluateIntervalParameters() {
  if (!CurrentFormula) return;
  const TFormulaObject& chosen = *CurrentFormula;
  if (!mentionsPOrT(chosen.a1) && !mentionsPOrT(chosen.c) && !mentionsPOrT(chosen.a1c) && !mentionsPOrT(chosen.b) &&
      !mentionsPOrT(chosen.n))
    return;
  CheckParameterTexts(chosen);

  if (&chosen != &WorkFormula) {
    WorkFormula.Formula_Type = chosen.Formula_Type;
    WorkFormula.a1 = chosen.a1;
    WorkFormula.c = chosen.c;
    WorkFormula.a1c = chosen.a1c;
    WorkFormula.b = chosen.b;
    WorkFormula.n = chosen.n;
    WorkFormula.A_title = chosen.A_title;
    WorkFormula.A_source = chosen.A_source;
    WorkFormula.A_Area = chosen.A_Area;
    WorkFormula.A_condition = chosen.A_condition;
  }
  CurrentFormula = &WorkFormula;

  Append(QStringLiteral("区间变量计算："));
  struct Parameter {
    QString TFormulaObject::*field;
    const char16_t* label;
  };
  static const Parameter parameters[] = {
      {&TFormulaObject::a1, u"      167A = "}, {&TFormulaObject::c, u"      c = "},
      {&TFormulaObject::a1c, u"      Ac = "},  {&TFormulaObject::b, u"      b = "},
      {&TFormulaObject::n, u"      n = "},
  };
  for (const Parameter& p : parameters) {
    QString& text = WorkFormula.*p.field;
    const QString trimmed = CalcText::TrimBlanks(text);
    if (trimmed.isEmpty()) continue;
    if (p.field == &TFormulaObject::c && trimmed == QStringLiteral("0")) continue;
    CalcReport += QString::fromUtf16(p.label) + text + QStringLiteral(" = ");
    text = EvaluateParameter(text);
  }
}

void StormCalc::InterpolateFormula(const TFormulaObject& lo, const TFormulaObject& hi) {
  const double p = InputData.A_重现期;
  const double x1 = ReturnPeriodOf(lo);
  const double x2 = ReturnPeriodOf(hi);
  // Read everything before WorkFormula changes, so lo may even be WorkFormula.
  const QString a1 = InterpolateValue(readParameter(lo.a1, u"A"), readParameter(hi.a1, u"A"), p, x1, x2);
  const QString b = InterpolateValue(readParameter(lo.b, u"b"), readParameter(hi.b, u"b"), p, x1, x2);
  const QString n = InterpolateValue(readParameter(lo.n, u"n"), readParameter(hi.n, u"n"), p, x1, x2);
  const QString title = QStringLiteral("P=") + G(p);

  WorkFormula.Formula_Type = lo.Formula_Type;
  WorkFormula.c = lo.c;
  WorkFormula.a1c = lo.a1c;
  WorkFormula.A_source = lo.A_source;
  WorkFormula.A_Area = lo.A_Area;
  WorkFormula.A_title = title;
  WorkFormula.A_condition = title;
  WorkFormula.a1 = a1;
  WorkFormula.b = b;
  WorkFormula.n = n;
  CurrentFormula = &WorkFormula;
}

void StormCalc::CalcByInterpolation() {
  CalcReport = QStringLiteral("计算过程：\r\n");
  SelectFormulaByCondition();
  if (!CurrentFormula) {
    Append(QStringLiteral("公式重现期没有符合要求的，用插值法确定公式"));
    const double p = InputData.A_重现期;
    const int count = CityFormulas.count();
    if (count < 2)
      throw NimbrelleError(QStringLiteral("本城市只有%1个公式，至少需要两个不同重现期的公式才能插值").arg(count));
    SetResultSlot(QStringLiteral("插值法公式 P=") + G(p));

    for (int i = 0; i + 1 < count && !CurrentFormula; ++i) {
      if (ReturnPeriodOf(*CityFormulas.at(i)) < p && p < ReturnPeriodOf(*CityFormulas.at(i + 1)))
        InterpolateFormula(*CityFormulas.at(i), *CityFormulas.at(i + 1));
    }
    if (!CurrentFormula) {
      // Beyond the listed return periods the line through the outermost pair
      // is extended.
      if (p < ReturnPeriodOf(*CityFormulas.at(0))) InterpolateFormula(*CityFormulas.at(0), *CityFormulas.at(1));
      if (p > ReturnPeriodOf(*CityFormulas.at(count - 1)))
        InterpolateFormula(*CityFormulas.at(count - 2), *CityFormulas.at(count - 1));
    }
    if (!CurrentFormula)
      throw NimbrelleError(
          QStringLiteral("重现期P=%1没有可用于插值的相邻公式（公式的重现期应按从小到大排列）").arg(G(p)));
  }
  ShowCurrentFormula();
  CalcCurrentFormula();
}
