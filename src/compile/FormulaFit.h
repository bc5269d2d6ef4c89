#pragma once
#include "compile/FrequencyTable.h"

#include <QString>
#include <vector>

// The storm intensity formulas fitted to an i–t–P table, by least squares on
// the absolute intensity residuals (mm/min): fitting in log space or on
// relative residuals weights the long durations' small intensities too much
// and gives visibly worse formulas at the short durations that matter most.
//
// In mm/min i = A/(t+b)^n (single return period) and
// i = A1(1 + C·lgP)/(t+b)^n (general formula); as q in L/(s·ha) the
// coefficient is 167A or 167A1.

// The digits a formula's coefficients are published with: 167A and 167A1,
// C, b and n with three decimals, as the bureaus print them.
constexpr int kCoefficientDecimals = 3;

struct SinglePeriodFormula {
  double P = 0;
  double A = 0;  // mm/min
  double b = 0;
  double n = 0;

  double Intensity(double t) const;  // mm/min
  double q167A() const { return 167 * A; }
};

struct GeneralFormula {
  double pMin = 2, pMax = 20;  // the return periods it was fitted over
  double A1 = 0;               // mm/min
  double C = 0;
  double b = 0;
  double n = 0;

  double Intensity(double P, double t) const;  // mm/min
  double q167A1() const { return 167 * A1; }
};

// Fits A/(t+b)^n to the intensities of one return period. Several starting
// points (a grid over b, each with a linear fit of ln i on ln(t+b)) are
// refined by Levenberg–Marquardt; the best is rounded to the published
// digits, refitting the coefficients left after each rounding. Throws
// NimbrelleError when no fit is found.
SinglePeriodFormula FitSinglePeriod(double P, const std::vector<double>& durations,
                                    const std::vector<double>& intensities);

// Fits the general formula to the rows of `table` with pMin ≤ P ≤ pMax. The
// fit has many near-equal local optima: a grid over b and C with a linear
// fit of ln A1 and n gives the starting points, the single-period formulas
// of the table more, and Levenberg–Marquardt refines the best of them.
// Rounded as FitSinglePeriod. Throws NimbrelleError when the range holds
// fewer than two periods of the table.
GeneralFormula FitGeneral(const FrequencyTable& table, double pMin, double pMax,
                          const std::vector<SinglePeriodFormula>& singles = {});

// The sum of squared residuals of a formula over the table's rows in its range.
double SumOfSquares(const GeneralFormula& f, const FrequencyTable& table);
double SumOfSquares(const SinglePeriodFormula& f, const std::vector<double>& durations,
                    const std::vector<double>& intensities);

// Coefficients as published: "%.3f".
QString CoefficientText(double value);
