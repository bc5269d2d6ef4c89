// The calculation as a value: the inputs checked, the intensity found, the
// flow worked out and the report written.
#include "calc/Calculation.h"

#include "base/TextFields.h"
#include "calc/CalcText.h"
#include "formula/NumberText.h"

using CalcText::G;

namespace {

// Width of the first column of the two paired input lines, in the memo's font.
constexpr int kFirstColumnWidth = 220;

class ReportWriter {
 public:
  ReportWriter(QString& out, const ReportMeasure* measure) : out_(out), measure_(measure) {}
  void line(const QString& text) {
    out_ += text;
    out_ += QStringLiteral("\r\n");
  }
  QString pad(const QString& piece) const { return measure_ ? measure_->pad(piece, kFirstColumnWidth, u' ') : piece; }

 private:
  QString& out_;
  const ReportMeasure* measure_;
};

void WriteInputsAndResults(ReportWriter& w, const CalcInputs& in, double q3, double flow) {
  w.line(QStringLiteral("其中："));
  w.line(w.pad(QStringLiteral("      重现期         P = %1年").arg(G(in.P))) +
         QStringLiteral("  降雨历时 t = %1分钟").arg(G(in.t)));
  w.line(w.pad(QStringLiteral("      流量校正系数k = %1").arg(G(in.k))) +
         QStringLiteral("汇水面积 F = %1m2 ").arg(G(in.F)));
  w.line(QStringLiteral("      综合径流系数ψ = %1 ").arg(G(in.psi)));
  w.line(QStringLiteral("计算 ： "));
  w.line(QStringLiteral("      暴雨强度q = %1(L/S.ha)").arg(G(q3)));
  w.line(QStringLiteral("      雨水流量Q = K*ψ*q*F/10000"));
  w.line(QStringLiteral("      =%1*%2*%3*%4/10000").arg(G(in.k), G(in.psi), G(q3), G(in.F)));
  w.line(QStringLiteral("      =%1(L/s)").arg(G(flow)));
}

void WriteFormula(ReportWriter& w, const TFormulaObject& f, const QString& display) {
  w.line(QStringLiteral("暴雨强度公式："));
  w.line(QStringLiteral("      ") + display);
  if (!IsBlank(f.A_source)) w.line(QStringLiteral("      公式出处：") + f.A_source);
  if (!IsBlank(f.A_Area)) w.line(QStringLiteral("      适用地区：") + f.A_Area);
  // The title names the condition in words the user recognises.
  if (!IsBlank(f.A_condition)) w.line(QStringLiteral("      适用条件：") + f.A_title);
}

// "计算过程：", the lines of the path that found the intensity and the
// formula block.
void WritePath(ReportWriter& w, const LoadedCity& city, const CalcResult& r) {
  const Intensity& in = r.intensity;
  const CalcInputs& inputs = r.inputs;
  w.line(QStringLiteral("计算过程："));
  if (city.calcType() == CalcType::LookupTable) {
    w.line(QStringLiteral("依据重现期P=%1年，降雨历时t=%2分钟进行数据库查询……").arg(G(inputs.P), G(inputs.t)));
    if (in.path == IntensityPath::TableCell) {
      w.line(QStringLiteral("在数据库中查询到%1-%2暴雨强度：%3 (L/s.ha)").arg(city.province(), city.city(), G(in.q)));
      if (const TFormulaObject* first = in.formula(city)) {
        if (!IsBlank(first->A_source)) w.line(QStringLiteral("数据出处：") + first->A_source);
        if (!IsBlank(first->A_Area)) w.line(QStringLiteral("适用地区：") + first->A_Area);
      }
    } else {
      w.line(QStringLiteral("没有在数据库中查询到%1-%2对应暴雨强度,按公式计算").arg(city.province(), city.city()));
    }
  }
  if (in.path == IntensityPath::Interpolated) w.line(QStringLiteral("公式重现期没有符合要求的，用插值法确定公式"));
  if (!in.parameters.empty()) {
    w.line(QStringLiteral("区间变量计算："));
    for (const ParameterStep& step : in.parameters) w.line(step.label + step.text + QStringLiteral(" = ") + step.value);
  }
  if (in.path != IntensityPath::TableCell) WriteFormula(w, *in.formula(city), in.notation->display);
}

}  // namespace

double FlowOf(const CalcInputs& in, double q3) { return NumberText::RoundHalfUp(in.k * in.psi * q3 * in.F / 10000, 2); }

QStringList CalcResult::reportLines() const {
  QStringList lines = report.split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

CalcResult calculate(const CalcRequest& request) {
  CalcResult r;
  r.inputs = request.inputs;
  if (!request.city) {
    r.failure = CalcFailure::Failed(QStringLiteral("没有选定省份和城市"));
    return r;
  }
  const LoadedCity& city = *request.city;
  for (int i = 0; i < 5; ++i) {
    const Input which = static_cast<Input>(i);
    if (auto failure = CheckInput(which, r.inputs[which], city.city())) {
      r.failure = *failure;
      return r;
    }
  }
  r.intensity = IntensityOf(city, request.formulaIndex, r.inputs.P, r.inputs.t);
  if (!r.intensity.ok()) {
    r.failure = r.intensity.failure;
    return r;
  }
  r.warnings = r.intensity.warnings;
  r.q3 = NumberText::RoundHalfUp(r.intensity.q, 3);
  r.Q = FlowOf(r.inputs, r.q3);
  if (request.writeReport) {
    ReportWriter w(r.report, request.measure);
    WritePath(w, city, r);
    WriteInputsAndResults(w, r.inputs, r.q3, r.Q);
  }
  return r;
}
