#pragma once
#include "formula/FormulaObject.h"

#include <QString>

// y1 + (y2 − y1) / (x2 − x1) × (x − x1) in the form "###0.#####", extended
// beyond [x1, x2] without clamping. Throws NimbrelleError when x1 equals x2
// or the result is not a finite number.
QString InterpolateValue(double y1, double y2, double x, double x1, double x2);

// The return period a formula of an interpolating city stands for: the
// number after the first two characters of its condition (P=5 gives 5).
// Throws NimbrelleError when there is no such number.
double ReturnPeriodOf(const TFormulaObject& formula);
