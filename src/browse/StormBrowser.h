#pragma once
#include "calc/StormCalc.h"

class FormulaDatabase;
class CustomFormulaFile;

// The province, city and formula lists: what they hold, in which order, and
// which record each formula item stands for.
class StormBrowser {
 public:
  StormBrowser(FormulaDatabase& db, CustomFormulaFile& custom, StormCalc& calc);

  // The choice handlers. Each runs on the current selection of the view model
  // and ends in a calculation, whose outcome it returns.
  CalcOutcome ListBoxProvinceClick();
  CalcOutcome ListBoxCityClick();
  CalcOutcome ComboBoxFormulaInCityChange();

 private:
  FormulaDatabase& db_;
  CustomFormulaFile& custom_;
  StormCalc& calc_;
};
