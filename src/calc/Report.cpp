// The formula notation, the evaluation of the current formula and the report
// blocks that every path ends in.
#include "base/NimbrelleError.h"
#include "calc/CalcText.h"
#include "calc/Interpolation.h"
#include "calc/StormCalc.h"
#include "formula/Formula.h"
#include "formula/Notation.h"
#include "formula/NumberText.h"

#include <cmath>

using CalcText::G;

namespace {
// Width of the first column of the two paired input lines, in the memo's font.
constexpr int kFirstColumnWidth = 220;
}  // namespace

void StormCalc::ShowCurrentFormula() {
  if (!CurrentFormula) throw NimbrelleError(QStringLiteral("没有可显示的公式"));
  const NotationTexts texts = BuildNotation(*CurrentFormula);
  CurrentFormula->A_显示公式 = texts.display;
  CurrentFormula->A_计算公式 = texts.calculation;
  view_.panel.symbol = texts.symbol;
  view_.panel.numerator = texts.numerator;
  view_.panel.denominator = texts.denominator;
  view_.panel.exponent = texts.exponent;
  view_.panel.unit = texts.unit;
}

void StormCalc::CalcCurrentFormula() {
  if (!CurrentFormula) throw NimbrelleError(QStringLiteral("没有可计算的公式"));
  TFormulaObject& f = *CurrentFormula;
  CheckParameterTexts(f);
  // t first: the text of P cannot contain a T, while "T" never appears in a number.
  f.A_计算公式.replace(QStringLiteral("T"), NumberText::Plain(InputData.A_降雨历时), Qt::CaseInsensitive);
  f.A_计算公式.replace(QStringLiteral("P"), NumberText::Plain(InputData.A_重现期), Qt::CaseInsensitive);

  const double value = TFormula().Calc(f.A_计算公式);
  const double q = CalcText::ToLsHa(value, f.Formula_Type);
  // The evaluator reports its own failures; a value that is still not a
  // number must never reach a design.
  if (!std::isfinite(q)) throw NimbrelleError(QStringLiteral("公式计算结果不是有效的数值"));

  Append(QStringLiteral("暴雨强度公式："));
  Append(QStringLiteral("      ") + f.A_显示公式);
  if (!CalcText::IsBlank(f.A_source)) Append(QStringLiteral("      公式出处：") + f.A_source);
  if (!CalcText::IsBlank(f.A_Area)) Append(QStringLiteral("      适用地区：") + f.A_Area);
  // The title names the condition in words the user recognises.
  if (!CalcText::IsBlank(f.A_condition)) Append(QStringLiteral("      适用条件：") + f.A_title);
  ReportInputsAndResults(q);
}

QString StormCalc::Pad(const QString& piece, int width) {
  // Bounded: a long session of typing must not grow it without end.
  if (widthCache_.size() > 512) widthCache_.clear();
  return PadToWidth(piece, width, u' ', [this](const QString& text) {
    const auto known = widthCache_.constFind(text);
    if (known != widthCache_.constEnd()) return *known;
    const int w = measure_(text);
    widthCache_.insert(text, w);
    return w;
  });
}

void StormCalc::ReportInputsAndResults(double q) {
  const TInputData& in = InputData;
  Append(QStringLiteral("其中："));
  Append(Pad(QStringLiteral("      重现期         P = %1年").arg(G(in.A_重现期)), kFirstColumnWidth) +
         QStringLiteral("  降雨历时 t = %1分钟").arg(G(in.A_降雨历时)));
  Append(Pad(QStringLiteral("      流量校正系数k = %1").arg(G(in.A_流量校正系数)), kFirstColumnWidth) +
         QStringLiteral("汇水面积 F = %1m2 ").arg(G(in.A_汇水面积)));
  Append(QStringLiteral("      综合径流系数ψ = %1 ").arg(G(in.A_综合径流系数)));
  Append(QStringLiteral("计算 ： "));
  const double q3 = NumberText::RoundHalfUp(q, 3);
  Append(QStringLiteral("      暴雨强度q = %1(L/S.ha)").arg(G(q3)));
  // Multiplied left to right, as the line below shows it.
  const double flow = in.A_流量校正系数 * in.A_综合径流系数 * q3 * in.A_汇水面积 / 10000;
  const double flow2 = NumberText::RoundHalfUp(flow, 2);
  LastIntensity = q;
  LastFlow = flow2;
  Append(QStringLiteral("      雨水流量Q = K*ψ*q*F/10000"));
  Append(QStringLiteral("      =%1*%2*%3*%4/10000")
             .arg(G(in.A_流量校正系数), G(in.A_综合径流系数), G(q3), G(in.A_汇水面积)));
  Append(QStringLiteral("      =%1(L/s)").arg(G(flow2)));
}
