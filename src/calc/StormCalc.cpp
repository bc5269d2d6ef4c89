#include "calc/StormCalc.h"

StormCalc::StormCalc(FormulaDatabase& db, ViewState& view, TextMeasure measure)
    : db_(db), view_(view), measure_(std::move(measure)) {}

CalcOutcome StormCalc::CalculateStorm() { return {}; }
void StormCalc::ShowCurrentFormula() {}
void StormCalc::CalcCurrentFormula() {}
void StormCalc::ReportInputsAndResults(double) {}
