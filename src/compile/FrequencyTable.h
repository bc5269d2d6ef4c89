#pragma once
#include "compile/FrequencyAnalysis.h"

#include <QString>
#include <vector>

// The i–t–P table: the design intensity (mm/min) of each return period and
// duration, read off the chosen frequency curve of each duration, or given
// by the user.
struct FrequencyTable {
  std::vector<double> periods;    // P, years, ascending
  std::vector<double> durations;  // t, minutes, ascending
  // intensity[p][d] in mm/min
  std::vector<std::vector<double>> intensity;

  double at(std::size_t p, std::size_t d) const { return intensity[p][d]; }
  // The index of period P, or -1.
  int periodIndex(double P) const;
};

// The usual return periods of a table: 2, 3, 5, 10, 20, 30, 50, 100 years,
// with 1 year in front when asked.
std::vector<double> StandardPeriods(bool withOneYear);

// The exceedance probability of a return period in an annual-maximum
// series: 1/T. An annual-maximum series cannot give a 1-year event (it is
// exceeded every year); for T below 2 years the period is read as one of the
// multi-sample series and converted by Langbein's relation
// T_M = 1/(1 − e^(−1/T)), so that T = 1 is the annual maximum of 1.582 years.
double ExceedanceOfPeriod(double T);
// Whether ExceedanceOfPeriod converts T.
bool PeriodIsConverted(double T);

FrequencyTable BuildFrequencyTable(const std::vector<DurationFrequency>& durations, const std::vector<double>& periods);
