#pragma once
#include "calc/CalcInputs.h"
#include "calc/Intensity.h"
#include "calc/LoadedCity.h"
#include "calc/TextMeasure.h"

#include <QString>
#include <QStringList>

// One calculation: a loaded city, the formula chosen in its list (for a city
// without automatic calculation) and the five inputs.
struct CalcRequest {
  const LoadedCity* city = nullptr;
  int formulaIndex = 0;
  CalcInputs inputs;
  // The report's font, for its two paired columns; without one the columns
  // are not padded.
  const ReportMeasure* measure = nullptr;
  // Without the report only the numbers are worked out.
  bool writeReport = true;
};

// What a calculation gives: the intensity and how it was found, the flow and
// the report; or a typed failure, with an empty report.
struct CalcResult {
  CalcFailure failure;
  CalcInputs inputs;
  Intensity intensity;  // q, the path and the formula used
  double q3 = 0;        // q rounded to three decimals, as the report shows it
  double Q = 0;         // k·ψ·q3·F/10000 in L/s, rounded to two decimals
  QString report;       // "计算过程：" and the blocks, every line ending in CR LF
  // What the user should know about a value that was calculated: one line
  // each, in the system's words. The report stays as it is.
  QStringList warnings;

  bool ok() const { return !failure; }
  double q() const { return intensity.q; }
  QStringList reportLines() const;
};

CalcResult calculate(const CalcRequest& request);

// Q = k·ψ·q3·F/10000, multiplied from left to right as the report shows it,
// rounded to two decimals.
double FlowOf(const CalcInputs& inputs, double q3);
