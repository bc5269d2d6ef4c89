#pragma once
#include "formula/FormulaObject.h"

#include <QString>

// y1 + (y2 − y1) / (x2 − x1) × (x − x1) in the form "###0.#####", extended
// beyond [x1, x2] without clamping. Throws NimbrelleError when x1 equals x2
// or the result is not a finite number.
QString InterpolateValue(double y1, double y2, double x, double x1, double x2);

// The return period a formula of an interpolating city stands for: the
// number after the first two characters of its condition's first part (P=5
// and P=5|T≤180 give 5). Throws NimbrelleError when there is no such number.
double ReturnPeriodOf(const TFormulaObject& formula);
// The text of that number: "5" of "P=5|T≤180".
QString ReturnPeriodPart(const QString& condition);

// Refuses a parameter text with a number written straight before P or T
// (either case, blanks between them included): once the value is written in,
// 0.1T at t 10 would read as the digits 0.110. Throws NimbrelleError naming
// the parameter; only LG and LN bring their own multiplication sign.
void CheckParameterText(const QString& name, const QString& text);
// CheckParameterText for the five parameters of a formula.
void CheckParameterTexts(const TFormulaObject& formula);
