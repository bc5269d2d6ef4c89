#include "design/IntensityEngine.h"

#include "base/NimbrelleError.h"
#include "browse/StormBrowser.h"
#include "calc/CalcFailureText.h"
#include "calc/CalcText.h"
#include "calc/ConditionSelection.h"
#include "calc/Intensity.h"
#include "formula/NumberText.h"
#include "session/StormSession.h"

#include <cmath>

using CalcText::G;

double IntensityPoint::q3() const { return NumberText::RoundHalfUp(q, 3); }

namespace {

// A point from the intensity found; `titles` are the captions of the list it
// was found in.
IntensityPoint PointOf(const Intensity& in, const LoadedCity& city, const QStringList& titles, double p,
                       bool withListed) {
  IntensityPoint point;
  if (auto why = CalcFailureText(in.failure)) {
    point.message = *why;
    return point;
  }
  point.ok = true;
  point.q = in.q;
  point.formulaTitle = UsedFormulaCaption(titles, in, p);
  const bool tableValue = in.path == IntensityPath::TableCell;
  if (tableValue)
    point.formula = QStringLiteral("直接查表");
  else if (in.notation)
    point.formula = in.notation->display;
  if (const TFormulaObject* f = in.formula(city)) point.source = f->A_source;
  if (withListed && !tableValue && in.path != IntensityPath::Interpolated && in.formulaIndex >= 0 &&
      in.formulaIndex < city.count())
    point.listedFormula = city.notation(in.formulaIndex).display;
  return point;
}

// A number as the input edits hold it: written with 15 significant digits
// and read back. False when the edit could not hold it.
bool AsTyped(double value, double& typed) {
  return NumberText::ParseDecimal(NumberText::Plain(value), typed) && std::isfinite(typed);
}

}  // namespace

IntensityEngine::IntensityEngine(LoadedCity city, int formulaIndex)
    : city_(std::move(city)), captions_(FormulaCaptions(city_)), formulaIndex_(formulaIndex) {
  if (formulaIndex_ < 0 || formulaIndex_ >= city_.count()) formulaIndex_ = 0;
}

std::unique_ptr<IntensityEngine> IntensityEngine::FromSession(StormSession& session) {
  const ViewState& v = session.view;
  if (v.provinceIndex < 0 || v.provinceIndex >= v.provinces.size() || v.cityIndex < 0 || v.cityIndex >= v.cities.size())
    throw NimbrelleError(QStringLiteral("没有选定省份和城市"));
  if (session.city.isEmpty()) throw NimbrelleError(QStringLiteral("%1没有可用的公式").arg(v.cities.at(v.cityIndex)));
  return std::make_unique<IntensityEngine>(session.city, v.formulaIndex);
}

bool IntensityEngine::setFormulaIndex(int index) {
  if (index < 0 || index >= city_.count()) return false;
  formulaIndex_ = index;
  return true;
}

QString IntensityEngine::methodText() const {
  if (automatic()) return QStringLiteral("按P、t自动选用公式");
  return captions_.value(formulaIndex_);
}

IntensityPoint IntensityEngine::Evaluate(double p, double t) const {
  IntensityPoint point;
  if (!std::isfinite(p) || !std::isfinite(t) || p <= 0 || t <= 0) {
    point.message = QStringLiteral("重现期和降雨历时必须大于0");
    return point;
  }
  double P = 0;
  double T = 0;
  std::optional<CalcFailure> rejected;
  if (!AsTyped(p, P))
    rejected = CalcFailure::Rejected(Input::RepeatYear, QStringLiteral("出错：[重现期P]数值有误，请检查！"));
  else if (auto failure = CheckInput(Input::RepeatYear, P, city_.city()))
    rejected = failure;
  else if (!AsTyped(t, T))
    rejected = CalcFailure::Rejected(Input::StormTime, QStringLiteral("出错：[降雨历时t]数值有误，请检查！"));
  if (rejected) {
    point.message = rejected->message;
    return point;
  }
  return PointOf(IntensityOf(city_, formulaIndex_, P, T), city_, captions_, P, true);
}

std::unique_ptr<StormIntensity> IntensityEngine::ForStorm(double p, double durationMin) {
  return std::make_unique<StormIntensity>(*this, p, durationMin);
}

namespace {

// The condition text without its parts in T: what is left once the duration
// has been settled.
QString WithoutDurationParts(const QString& condition) {
  QStringList kept;
  for (const QString& part : condition.split(u'|'))
    if (!part.startsWith(u'T', Qt::CaseInsensitive)) kept << part;
  return kept.join(u'|');
}

}  // namespace

StormIntensity::StormIntensity(const IntensityEngine& engine, double p, double durationMin) : engine_(engine), p_(p) {
  // The whole calculation at the storm's duration first: it checks the
  // return period as the main window does and says why there is no value.
  const IntensityPoint whole = engine_.Evaluate(p, durationMin);
  if (!whole.ok)
    throw NimbrelleError(QStringLiteral("P=%1年、t=%2分钟没有暴雨强度：%3").arg(G(p), G(durationMin), whole.message));
  atDuration_ = whole;
  if (!engine_.automatic()) return;

  // The city's formulas whose range of t holds the storm's duration, with
  // that range taken off: the choice then depends on P alone, which is the
  // same for every block.
  const LoadedCity& city = engine_.loadedCity();
  std::vector<TFormulaObject> kept;
  for (int i = 0; i < city.count(); ++i) {
    const TFormulaObject& f = city.formula(i);
    std::vector<ConditionPart> durationParts;
    for (const ConditionPart& part : ParseConditions(f.A_condition))
      if (part.variable == ConditionPart::T) durationParts.push_back(part);
    if (!ConditionsHold(durationParts, p, durationMin)) continue;
    TFormulaObject copy = f;
    copy.A_condition = WithoutDurationParts(f.A_condition);
    kept.push_back(std::move(copy));
    captions_ << engine_.formulaCaption(i);
  }
  // Only interpolating cities interpolate; every other one (a table city
  // too) takes the formula whose conditions hold.
  const CalcType method = city.calcType() == CalcType::Interpolation ? CalcType::Interpolation : CalcType::Condition;
  formulas_ = std::make_unique<LoadedCity>(city.province(), city.city(), std::move(kept), method);

  // What the storm is built from, named as at its whole duration.
  atDuration_ = Evaluate(durationMin);
  if (!atDuration_.ok)
    throw NimbrelleError(
        QStringLiteral("P=%1年、t=%2分钟没有暴雨强度：%3").arg(G(p), G(durationMin), atDuration_.message));
}

StormIntensity::~StormIntensity() = default;

IntensityPoint StormIntensity::Evaluate(double t) const {
  if (!formulas_) return engine_.Evaluate(p_, t);
  if (!std::isfinite(t) || t <= 0) {
    IntensityPoint point;
    point.message = QStringLiteral("重现期和降雨历时必须大于0");
    return point;
  }
  return PointOf(IntensityOf(*formulas_, 0, p_, t), *formulas_, captions_, p_, false);
}

double StormIntensity::DepthMm(double t) const {
  if (t <= 0) return 0;
  const IntensityPoint point = Evaluate(t);
  if (!point.ok)
    throw NimbrelleError(QStringLiteral("P=%1年、t=%2分钟没有暴雨强度：%3").arg(G(p_), G(t), point.message));
  return point.depthMm(t);
}
