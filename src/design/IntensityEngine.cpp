#include "design/IntensityEngine.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "calc/CalcFailureText.h"
#include "calc/CalcText.h"
#include "calc/ConditionSelection.h"
#include "formula/Notation.h"
#include "formula/NumberText.h"
#include "session/StormSession.h"
#include "store/FormulaDatabase.h"

#include <cmath>

using CalcText::G;

double IntensityPoint::q3() const { return NumberText::RoundHalfUp(q, 3); }

namespace {
// The report's column padding is of no use here; a constant measure keeps the
// engine independent of fonts.
int noMeasure(const QString&) { return 0; }
}  // namespace

IntensityEngine::IntensityEngine(FormulaDatabase& db, const QString& province, const QString& city,
                                 const std::vector<const TFormulaObject*>& formulas, const QStringList& formulaItems,
                                 int formulaIndex)
    : province_(province), city_(city), items_(formulaItems), formulaIndex_(formulaIndex), calc_(db, view_, noMeasure) {
  for (const TFormulaObject* f : formulas) {
    auto copy = std::make_unique<TFormulaObject>(*f);
    calc_.CityFormulas.append(std::make_unique<TFormulaObject>(*f));
    records_.push_back(std::move(copy));
  }
  // The list holds one more item than formulas exactly when the city is
  // calculated automatically (the result slot).
  automatic_ = items_.size() > qsizetype(records_.size());
  for (int i = 0; i < calc_.CityFormulas.count(); ++i) calc_.formulaItemRecords.push_back(calc_.CityFormulas.at(i));
  if (formulaIndex_ < 0 || formulaIndex_ >= int(records_.size())) formulaIndex_ = 0;
  view_.provinces = {province_};
  view_.provinceIndex = 0;
  view_.cities = {city_};
  view_.cityIndex = 0;
}

std::unique_ptr<IntensityEngine> IntensityEngine::FromSession(StormSession& session) {
  const ViewState& v = session.view;
  if (v.provinceIndex < 0 || v.provinceIndex >= v.provinces.size() || v.cityIndex < 0 || v.cityIndex >= v.cities.size())
    throw NimbrelleError(QStringLiteral("没有选定省份和城市"));
  const auto& records = session.calc.formulaItemRecords;
  if (records.empty()) throw NimbrelleError(QStringLiteral("%1没有可用的公式").arg(v.cities.at(v.cityIndex)));
  std::vector<const TFormulaObject*> formulas(records.begin(), records.end());
  // An automatic city's list shows what the last calculation used; the
  // engine chooses afresh at every point.
  QStringList items = v.formulaItems;
  if (items.size() > qsizetype(formulas.size())) items.last() = QStringLiteral("临时");
  return std::make_unique<IntensityEngine>(session.db, v.provinces.at(v.provinceIndex), v.cities.at(v.cityIndex),
                                           formulas, items, v.formulaIndex);
}

bool IntensityEngine::setFormulaIndex(int index) {
  if (index < 0 || index >= int(records_.size())) return false;
  formulaIndex_ = index;
  return true;
}

QString IntensityEngine::methodText() const {
  if (automatic_) return QStringLiteral("按P、t自动选用公式");
  return items_.value(formulaIndex_);
}

IntensityPoint IntensityEngine::Evaluate(double p, double t) {
  IntensityPoint point;
  if (!std::isfinite(p) || !std::isfinite(t) || p <= 0 || t <= 0) {
    point.message = QStringLiteral("重现期和降雨历时必须大于0");
    return point;
  }
  view_.formulaItems = items_;
  view_.formulaIndex = formulaIndex_;
  // Only q is wanted; k, F and ψ just have to pass the input check.
  view_.inputs = {NumberText::Plain(p), NumberText::Plain(t), QStringLiteral("1"), QStringLiteral("1"),
                  QStringLiteral("1")};
  const CalcOutcome outcome = calc_.CalculateStorm();
  if (auto why = CalcFailureText(outcome, view_)) {
    point.message = *why;
    return point;
  }
  point.ok = true;
  point.q = calc_.LastIntensity;
  point.formulaTitle = view_.formulaItems.value(view_.formulaIndex);
  const bool tableValue = view_.panel.mode == PanelMode::Plain;
  if (tableValue)
    point.formula = QStringLiteral("直接查表");
  else if (calc_.CurrentFormula)
    point.formula = calc_.CurrentFormula->A_显示公式;
  if (calc_.CurrentFormula) point.source = calc_.CurrentFormula->A_source;
  if (!tableValue && view_.formulaIndex >= 0 && view_.formulaIndex < int(records_.size()))
    point.listedFormula = BuildNotation(*records_[std::size_t(view_.formulaIndex)]).display;
  return point;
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

StormIntensity::StormIntensity(IntensityEngine& engine, double p, double durationMin) : engine_(engine), p_(p) {
  // The whole calculation at the storm's duration first: it checks the
  // return period as the main window does and says why there is no value.
  const IntensityPoint whole = engine_.Evaluate(p, durationMin);
  if (!whole.ok)
    throw NimbrelleError(QStringLiteral("P=%1年、t=%2分钟没有暴雨强度：%3").arg(G(p), G(durationMin), whole.message));
  atDuration_ = whole;
  if (!engine_.automatic()) return;

  FormulaDatabase& db = engine_.calc_.database();
  db.query(QStringLiteral("SELECT * FROM autocity WHERE city=? AND province=?"), {engine_.city(), engine_.province()});
  calcType_ = db.hasRows() ? db.integer(QStringLiteral("calc_type")) : 2;
  if (calcType_ < 1 || calcType_ > 4) calcType_ = 2;

  // The city's formulas whose range of t holds the storm's duration, with
  // that range taken off: the choice then depends on P alone, which is the
  // same for every block.
  view_ = std::make_unique<ViewState>();
  calc_ = std::make_unique<StormCalc>(db, *view_, [](const QString&) { return 0; });
  QStringList items;
  for (int i = 0; i < engine_.formulaCount(); ++i) {
    const TFormulaObject& f = engine_.formulaAt(i);
    std::vector<ConditionPart> durationParts;
    for (const ConditionPart& part : ParseConditions(f.A_condition))
      if (part.variable == ConditionPart::T) durationParts.push_back(part);
    if (!ConditionsHold(durationParts, p, durationMin)) continue;
    auto copy = std::make_unique<TFormulaObject>(f);
    copy->A_condition = WithoutDurationParts(f.A_condition);
    calc_->CityFormulas.append(std::move(copy));
    calc_->formulaItemRecords.push_back(calc_->CityFormulas.at(calc_->CityFormulas.count() - 1));
    items << engine_.formulaCaption(i);
  }
  items << QStringLiteral("临时");
  view_->provinces = {engine_.province()};
  view_->provinceIndex = 0;
  view_->cities = {engine_.city()};
  view_->cityIndex = 0;
  view_->formulaItems = items;
  calc_->InputData.Province = engine_.province();
  calc_->InputData.City = engine_.city();
  calc_->InputData.A_重现期 = p;
  calc_->InputData.A_流量校正系数 = 1;
  calc_->InputData.A_汇水面积 = 0;
  calc_->InputData.A_综合径流系数 = 1;

  // What the storm is built from, named as at its whole duration.
  atDuration_ = Evaluate(durationMin);
  if (!atDuration_.ok)
    throw NimbrelleError(
        QStringLiteral("P=%1年、t=%2分钟没有暴雨强度：%3").arg(G(p), G(durationMin), atDuration_.message));
}

StormIntensity::~StormIntensity() = default;

IntensityPoint StormIntensity::Evaluate(double t) {
  if (!calc_) return engine_.Evaluate(p_, t);
  IntensityPoint point;
  if (!std::isfinite(t) || t <= 0) {
    point.message = QStringLiteral("重现期和降雨历时必须大于0");
    return point;
  }
  StormCalc& calc = *calc_;
  calc.InputData.A_降雨历时 = t;
  view_->formulaItems.last() = QStringLiteral("临时");
  view_->formulaIndex = 0;
  view_->panel.mode = PanelMode::Formula;
  calc.CurrentFormula = nullptr;
  try {
    if (calcType_ == 1)
      calc.CalcByInterpolation();
    else
      calc.CalcByCondition();
  } catch (const NimbrelleError& e) {
    point.message = ErrorText(e);
    return point;
  }
  if (!calc.CurrentFormula || calc.CalcReport.isEmpty()) {
    point.message = QStringLiteral("没有对应的公式");
    return point;
  }
  point.ok = true;
  point.q = calc.LastIntensity;
  point.formulaTitle = view_->formulaItems.value(view_->formulaIndex);
  point.formula = calc.CurrentFormula->A_显示公式;
  point.source = calc.CurrentFormula->A_source;
  return point;
}

double StormIntensity::DepthMm(double t) {
  if (t <= 0) return 0;
  const IntensityPoint point = Evaluate(t);
  if (!point.ok)
    throw NimbrelleError(QStringLiteral("P=%1年、t=%2分钟没有暴雨强度：%3").arg(G(p_), G(t), point.message));
  return point.depthMm(t);
}
