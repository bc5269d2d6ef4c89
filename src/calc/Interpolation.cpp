// The rules of formulas interpolated between neighbouring return periods and
// of parameters written in P and T.
#include "calc/Interpolation.h"

#include "base/NimbrelleError.h"
#include "calc/CalcText.h"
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

QString ReturnPeriodPart(const QString& condition) { return condition.section(u'|', 0, 0).mid(2); }

double ReturnPeriodOf(const TFormulaObject& formula) {
  double p = 0;
  // The period is the first part; the durations the formula holds for may follow.
  if (!CalcText::ReadDecimal(ReturnPeriodPart(formula.A_condition), p))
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
