#include "design/IdfCurves.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "calc/CalcText.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

IdfCurve SampleIdfCurve(IntensityEngine& engine, double period, double t0, double t1, int samples, bool logSpacing) {
  if (!std::isfinite(t0) || !std::isfinite(t1) || t0 <= 0 || t1 <= t0)
    throw NimbrelleError(QStringLiteral("历时范围有误：起点必须大于0且小于终点"));
  if (t1 > 10080) throw NimbrelleError(QStringLiteral("历时范围有误：终点不能超过10080分钟"));
  samples = std::clamp(samples, 2, 20000);
  std::vector<double> ts;
  ts.reserve(std::size_t(samples) + std::size_t(t1 - t0) + 2);
  for (int k = 0; k < samples; ++k) {
    const double f = double(k) / double(samples - 1);
    ts.push_back(logSpacing ? std::exp(std::log(t0) + f * (std::log(t1) - std::log(t0))) : t0 + f * (t1 - t0));
  }
  // Conditions and tables are written in whole minutes: sample them exactly.
  if (t1 - t0 <= 20000)
    for (double m = std::ceil(t0); m <= t1; m += 1) ts.push_back(m);
  std::sort(ts.begin(), ts.end());
  ts.erase(std::unique(ts.begin(), ts.end(), [](double a, double b) { return std::fabs(a - b) < 1e-9; }), ts.end());

  IdfCurve curve;
  curve.period = period;
  bool inSegment = false;
  QString lastTitle;
  QString lastMessage;
  for (double t : ts) {
    const IntensityPoint p = engine.Evaluate(period, t);
    if (!p.ok) {
      inSegment = false;
      if (p.message != lastMessage)
        curve.notes << QStringLiteral("P=%1年的曲线自t=%2分钟起空缺（%3）")
                           .arg(CalcText::G(period), CalcText::G(t), WithoutErrorPrefix(p.message));
      lastMessage = p.message;
      continue;
    }
    lastMessage.clear();
    if (!inSegment) curve.segments.emplace_back();
    inSegment = true;
    curve.segments.back().push_back({t, p.q});
    if (!lastTitle.isEmpty() && p.formulaTitle != lastTitle) curve.switches.push_back({t, p.q, p.formulaTitle});
    lastTitle = p.formulaTitle;
  }
  return curve;
}
