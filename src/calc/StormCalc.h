#pragma once
#include "calc/CityFormulas.h"
#include "calc/InputData.h"
#include "calc/TextMeasure.h"
#include "calc/ViewState.h"
#include "formula/FormulaObject.h"

#include <QString>

class FormulaDatabase;

// What a calculation ended in, for the window to show.
struct CalcOutcome {
  enum Kind {
    Done,           // the report is in view.report (it may be empty for an unknown calc_type)
    InputRejected,  // show the balloon at `input` with `message`; the memo stays empty
    Failed,         // show "出错：" + message, caption "错误"; the memo stays empty
  };
  Kind kind = Done;
  Input input = Input::RepeatYear;
  QString message;
};

// The calculation: inputs, the path chosen by the city's calc_type, the
// formula panel and the report. It reads the selections from the view model
// and writes its results back there.
class StormCalc {
 public:
  StormCalc(FormulaDatabase& db, ViewState& view, TextMeasure measure);

  CalcOutcome CalculateStorm();

  // Parts of the calculation, public for the browsing code and for tests.
  void ShowCurrentFormula();
  void CalcCurrentFormula();
  void ReportInputsAndResults(double q);

  TInputData InputData;
  CityFormulaList CityFormulas;
  TFormulaObject* CurrentFormula = nullptr;  // never points at a freed record
  TFormulaObject WorkFormula;
  QString CalcReport;

  // The records behind the items of the formula list (same order as
  // view.formulaItems; the result slot has none).
  std::vector<TFormulaObject*> formulaItemRecords;

  FormulaDatabase& database() { return db_; }
  ViewState& view() { return view_; }
  const TextMeasure& measure() const { return measure_; }

 private:
  FormulaDatabase& db_;
  ViewState& view_;
  TextMeasure measure_;
};
