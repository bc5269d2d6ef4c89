#pragma once
#include "calc/StormCalc.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class FormulaDatabase;
class CustomFormulaFile;

// The caption number of the k-th formula: 一 … 十, 十一 … 九十九; from 100 on
// (and below 1) the number in Arabic digits.
QString NumberToChinese(int k);

// The province, city and formula lists: what they hold, in which order, and
// which record each formula item stands for.
class StormBrowser {
 public:
  StormBrowser(FormulaDatabase& db, CustomFormulaFile& custom, StormCalc& calc);

  // The choices. Each runs on the current selection of the view model
  // and ends in a calculation, whose outcome it returns. Errors of the
  // database or of the custom formula file are thrown as NimbrelleError.
  CalcOutcome selectProvince();
  CalcOutcome selectCity();
  CalcOutcome selectFormula();
  // The province choice after a delete: the province's first city, or, when
  // the province has no city left, the first city of the next province that
  // has one (in list order, wrapping round).
  CalcOutcome selectProvinceOrNext();

  // Called at the end of a city choice when view.showAreaPicture is set; the
  // window shows the chosen city's area picture. Empty: nothing is shown.
  std::function<void()> ShowAreaDefine;

  // One failure found by WalkAll.
  struct WalkFailure {
    QString province;
    QString city;
    QString formula;  // caption of the chosen item; empty when the city choice failed
    QString message;
  };
  // The hidden test over all data: every province, every city and every
  // formula of an ordinary city is chosen in turn and calculated (a lookup
  // city is calculated by its city choice). `afterCity` runs after each city,
  // so the window can keep painting. Returns what failed.
  std::vector<WalkFailure> WalkAll(const std::function<void()>& afterCity = {});

 private:
  // Frees the city's records; nothing may point at them afterwards.
  void FreeCityFormulas();
  // The state of a city list that came out empty: no formulas, no report.
  void ClearCityState();

  FormulaDatabase& db_;
  CustomFormulaFile& custom_;
  StormCalc& calc_;
};
