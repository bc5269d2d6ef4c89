#include "design/IntensityEngine.h"

#include "app/StormSession.h"
#include "formula/Notation.h"
#include "formula/NumberText.h"
#include "store/NimbrelleError.h"

#include <cmath>

double IntensityPoint::q3() const { return NumberText::RoundHalfUp(q, 3); }

namespace {
// The report's column padding is of no use here; a constant measure keeps the
// engine independent of fonts.
int noMeasure(const QString&) { return 0; }
}  // namespace

IntensityEngine::IntensityEngine(FormulaDatabase& db, const QString& province, const QString& city,
                                 const std::vector<const TFormulaObject*>& formulas, const QStringList& formulaItems,
                                 int formulaIndex)
    : province_(province),
      city_(city),
      items_(formulaItems),
      formulaIndex_(formulaIndex),
      calc_(db, view_, noMeasure) {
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
  if (outcome.kind != CalcOutcome::Done) {
    point.message = outcome.kind == CalcOutcome::Failed ? QStringLiteral("出错：") + outcome.message : outcome.message;
    return point;
  }
  if (view_.report.isEmpty()) {
    point.message = view_.panel.mode == PanelMode::Plain && !view_.panel.caption.isEmpty()
                        ? view_.panel.caption
                        : QStringLiteral("该城市没有计算结果");
    return point;
  }
  point.ok = true;
  point.q = calc_.LastIntensity;
  point.formulaTitle = view_.formulaItems.value(view_.formulaIndex);
  const bool tableValue = view_.panel.mode == PanelMode::Plain;
  if (tableValue) point.formula = QStringLiteral("直接查表");
  else if (calc_.CurrentFormula) point.formula = calc_.CurrentFormula->A_显示公式;
  if (calc_.CurrentFormula) point.source = calc_.CurrentFormula->A_source;
  if (!tableValue && view_.formulaIndex >= 0 && view_.formulaIndex < int(records_.size()))
    point.listedFormula = BuildNotation(*records_[std::size_t(view_.formulaIndex)]).display;
  return point;
}
