#include "browse/StormBrowser.h"

StormBrowser::StormBrowser(FormulaDatabase& db, CustomFormulaFile& custom, StormCalc& calc)
    : db_(db), custom_(custom), calc_(calc) {}

CalcOutcome StormBrowser::ListBoxProvinceClick() { return {}; }
CalcOutcome StormBrowser::ListBoxCityClick() { return {}; }
CalcOutcome StormBrowser::ComboBoxFormulaInCityChange() { return {}; }
