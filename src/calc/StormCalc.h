#pragma once
#include "calc/CityFormulas.h"
#include "calc/InputData.h"
#include "calc/TextMeasure.h"
#include "calc/ViewState.h"
#include "formula/FormulaObject.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class FormulaDatabase;

// What a calculation ended in, for the window to show.
struct CalcOutcome {
  enum Kind {
    Done,           // the report is in view.report (it may be empty for an unknown calc_type)
    InputRejected,  // show the balloon at `input` with `message`; the report stays empty
    Failed,         // show "出错：" + message, caption "错误"; the report stays empty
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

  // The whole calculation inside one error trap: inputs, path, report.
  CalcOutcome CalculateStorm();

  // Parts of the calculation, public for the browsing code and for tests.
  // Each throws NimbrelleError on a failure; only CalculateStorm catches.

  // Rebuilds the display text and expression of CurrentFormula and the five
  // panel texts.
  void ShowCurrentFormula();
  // Substitutes t and P, evaluates, converts to q and appends the formula,
  // inputs and results blocks.
  void CalcCurrentFormula();
  void ReportInputsAndResults(double q);

  // The first formula of CityFormulas whose conditions hold (with its
  // interval parameters evaluated); CurrentFormula is null when none holds.
  void SelectFormulaByCondition();
  void CalcByCondition();
  // Replaces CurrentFormula by WorkFormula with evaluated parameters when a
  // parameter is an expression in P or T.
  void EvaluateIntervalParameters();
  QString EvaluateParameter(const QString& text);
  void CalcByInterpolation();
  void InterpolateFormula(const TFormulaObject& lo, const TFormulaObject& hi);
  void CalcByLookupTable(int autocityid);

  TInputData InputData;
  CityFormulaList CityFormulas;
  TFormulaObject* CurrentFormula = nullptr;  // never points at a freed record
  TFormulaObject WorkFormula;
  QString CalcReport;
  // The numbers of the last inputs and results block: q before rounding and
  // Q as the report shows it, for tools that need them as numbers.
  double LastIntensity = 0;
  double LastFlow = 0;

  // The records behind the items of the formula list (same order as
  // view.formulaItems; the result slot has none).
  std::vector<TFormulaObject*> formulaItemRecords;

  FormulaDatabase& database() { return db_; }
  ViewState& view() { return view_; }
  const TextMeasure& measure() const { return measure_; }

 private:
  // Reads the five inputs into InputData; false with `rejected` filled at the
  // first that fails.
  bool CheckInputs(CalcOutcome& rejected);
  // Names what an automatic path used: the last item of the formula list.
  void SetResultSlot(const QString& text);
  void ShowPlainSentence(const QString& sentence);
  void Append(const QString& line) { CalcReport += line + QStringLiteral("\r\n"); }
  // Pads a report piece; widths already measured are remembered, since the
  // same pieces come back on every key release.
  QString Pad(const QString& piece, int width);

  QHash<QString, int> widthCache_;

  // How a city is calculated: its lookup city row, if any. The database is
  // only read, so the answer holds as long as the connection does.
  struct LookupCity {
    bool present = false;
    int calcType = 0;
    int autocityid = 0;
  };
  LookupCity FindLookupCity();
  QHash<QString, LookupCity> lookupCache_;
  QStringList lookupCacheConnection_;

  FormulaDatabase& db_;
  ViewState& view_;
  TextMeasure measure_;
};
