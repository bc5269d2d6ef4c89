#include "calc/StormCalc.h"

#include "base/NimbrelleError.h"
#include "formula/NumberText.h"
#include "store/FormulaDatabase.h"

#include <cmath>

StormCalc::StormCalc(FormulaDatabase& db, ViewState& view, TextMeasure measure)
    : db_(db), view_(view), measure_(std::move(measure)) {}

namespace {

struct InputField {
  Input input;
  const char16_t* name;
  double TInputData::*slot;
};

// The five inputs in the order they are checked.
const InputField kInputs[] = {
    {Input::RepeatYear, u"[重现期P]", &TInputData::A_重现期},
    {Input::StormTime, u"[降雨历时t]", &TInputData::A_降雨历时},
    {Input::FlowK, u"[流量校正系数k]", &TInputData::A_流量校正系数},
    {Input::FlowArea, u"[汇水面积F]", &TInputData::A_汇水面积},
    {Input::RunoffCoefficient, u"[综合径流系数ψ]", &TInputData::A_综合径流系数},
};

QString selectedText(const QStringList& items, int index) {
  return index >= 0 && index < items.size() ? items.at(index) : QString();
}

}  // namespace

bool StormCalc::CheckInputs(CalcOutcome& rejected) {
  const QString city = selectedText(view_.cities, view_.cityIndex);
  for (const InputField& field : kInputs) {
    double value = 0;
    bool ok = NumberText::ParseDecimal(view_.input(field.input), value) && std::isfinite(value);
    if (ok) InputData.*field.slot = value;
    if (ok && field.input == Input::RepeatYear) {
      ok = value > 0;
      // These two cities publish formulas whose logarithm term must not turn
      // negative, so their return period starts at one year.
      if (ok && (city == QStringLiteral("成都") || city == QStringLiteral("广汉"))) ok = std::log10(value) >= 0;
    }
    // A coefficient or an area of zero or below gives no flow, or a negative
    // one: said as such instead of a report with a meaningless Q.
    const bool factorOfFlow =
        field.input == Input::FlowK || field.input == Input::FlowArea || field.input == Input::RunoffCoefficient;
    if (ok && factorOfFlow && !(value > 0)) {
      rejected.kind = CalcOutcome::InputRejected;
      rejected.input = field.input;
      rejected.message =
          QStringLiteral("出错：") + QString::fromUtf16(field.name) + QStringLiteral("必须大于0，请检查！");
      return false;
    }
    if (!ok) {
      rejected.kind = CalcOutcome::InputRejected;
      rejected.input = field.input;
      rejected.message =
          QStringLiteral("出错：") + QString::fromUtf16(field.name) + QStringLiteral("数值有误，请检查！");
      return false;
    }
  }
  return true;
}

CalcOutcome StormCalc::CalculateStorm() {
  CalcOutcome outcome;
  try {
    // 1. A fresh memo and the panel in formula mode.
    view_.report.clear();
    view_.panel.mode = PanelMode::Formula;
    view_.panel.caption.clear();

    // 2. The inputs; the first bad one stops everything.
    if (!CheckInputs(outcome)) return outcome;

    // 3. The selected province and city.
    if (view_.provinceIndex < 0 || view_.provinceIndex >= view_.provinces.size() || view_.cityIndex < 0 ||
        view_.cityIndex >= view_.cities.size())
      throw NimbrelleError(QStringLiteral("没有选定省份和城市"));
    InputData.Province = view_.provinces.at(view_.provinceIndex);
    InputData.City = view_.cities.at(view_.cityIndex);

    // 4. How this city is calculated.
    const LookupCity lookup = FindLookupCity();
    CalcReport.clear();

    if (!lookup.present) {
      // 5. The formula the user chose.
      const int index = view_.formulaIndex;
      TFormulaObject* chosen = index >= 0 && std::size_t(index) < formulaItemRecords.size()
                                   ? formulaItemRecords[std::size_t(index)]
                                   : nullptr;
      if (!chosen) throw NimbrelleError(QStringLiteral("没有选定要计算的公式"));
      CurrentFormula = chosen;
      ShowCurrentFormula();
      CalcReport = QStringLiteral("计算过程：\r\n");
      CalcCurrentFormula();
    } else {
      // 6. An automatically calculated city.
      switch (lookup.calcType) {
        case 1: CalcByInterpolation(); break;
        case 2:
        case 4: CalcByCondition(); break;
        case 3: CalcByLookupTable(lookup.autocityid); break;
        default: break;  // unknown methods calculate nothing and say nothing
      }
    }

    // 7. The memo shows the whole report.
    view_.report = CalcReport;
  } catch (const NimbrelleError& e) {
    view_.report.clear();
    CalcReport.clear();
    outcome.kind = CalcOutcome::Failed;
    outcome.message = e.message();
  }
  return outcome;
}

StormCalc::LookupCity StormCalc::FindLookupCity() {
  // A new connection may be another database.
  if (lookupCacheConnection_ != db_.connectionSettings()) {
    lookupCache_.clear();
    lookupCacheConnection_ = db_.connectionSettings();
  }
  const QString key = InputData.Province + QChar(0x1F) + InputData.City;
  const auto known = lookupCache_.constFind(key);
  if (known != lookupCache_.constEnd()) return *known;

  db_.query(QStringLiteral("SELECT * FROM autocity WHERE city=? AND province=?"), {InputData.City, InputData.Province});
  LookupCity found;
  found.present = db_.hasRows();
  if (found.present) {
    found.calcType = db_.integer(QStringLiteral("calc_type"));
    found.autocityid = db_.integer(QStringLiteral("autocityid"));
  }
  lookupCache_.insert(key, found);
  return found;
}

void StormCalc::SetResultSlot(const QString& text) {
  if (view_.formulaItems.isEmpty())
    view_.formulaItems.append(text);
  else
    view_.formulaItems.last() = text;
  view_.formulaIndex = int(view_.formulaItems.size()) - 1;
}

void StormCalc::ShowPlainSentence(const QString& sentence) {
  view_.panel.mode = PanelMode::Plain;
  view_.panel.caption = sentence;
}
