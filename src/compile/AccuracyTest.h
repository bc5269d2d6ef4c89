#pragma once
#include "compile/FrequencyTable.h"

#include <functional>
#include <vector>

// The accuracy test of a formula against the i–t–P table it was fitted to
// (GB 50014-2021 Appendix A; the 2014 national guideline on compiling urban
// storm intensity formulas): for each return period P over the durations t
//   absolute root mean square  σ(P) = √(Σ (i_formula − i_table)² / m)   (mm/min)
//   relative root mean square  f(P) = σ(P) / mean of i_table(P, t) · 100 %
// and their means over P = 2–20 years, which should not exceed 0.05 mm/min
// and 5 %.
constexpr double kTestPMin = 2;
constexpr double kTestPMax = 20;
constexpr double kAbsoluteLimit = 0.05;  // mm/min
constexpr double kRelativeLimit = 5;     // %

struct PeriodAccuracy {
  double P = 0;
  double absolute = 0;      // σ, mm/min
  double relative = 0;      // f, %
  double largestError = 0;  // the largest |i_formula − i_table| / i_table, %
};

struct AccuracyTest {
  std::vector<PeriodAccuracy> periods;  // every period of the table the test looked at
  int periodsTested = 0;                // those within 2–20 years
  double meanAbsolute = 0;              // over 2–20 years
  double meanRelative = 0;
  // Judged on the figures as the report prints them (four and two decimals),
  // so that a printed 0.0500 never reads as a failure.
  bool absolutePasses() const;
  bool relativePasses() const;
  bool passes() const { return absolutePasses() && relativePasses(); }
};

// The figures of `formula` (i in mm/min at P and t) at every period of the
// table from pMin to pMax, the means over the periods within 2–20 years.
AccuracyTest TestAccuracy(const FrequencyTable& table, const std::function<double(double P, double t)>& formula,
                          double pMin = kTestPMin, double pMax = kTestPMax);
