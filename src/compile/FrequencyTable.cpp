#include "compile/FrequencyTable.h"

#include "base/NimbrelleError.h"

#include <cmath>

int FrequencyTable::periodIndex(double P) const {
  for (std::size_t k = 0; k < periods.size(); ++k)
    if (std::fabs(periods[k] - P) < 1e-9) return int(k);
  return -1;
}

std::vector<double> StandardPeriods(bool withOneYear) {
  std::vector<double> p = {2, 3, 5, 10, 20, 30, 50, 100};
  if (withOneYear) p.insert(p.begin(), 1);
  return p;
}

bool PeriodIsConverted(double T) { return T < 2; }

double ExceedanceOfPeriod(double T) {
  if (!(T >= 1)) throw NimbrelleError(QStringLiteral("重现期不能小于1年"));
  if (!PeriodIsConverted(T)) return 1 / T;
  return 1 - std::exp(-1 / T);
}

FrequencyTable BuildFrequencyTable(const std::vector<DurationFrequency>& durations,
                                   const std::vector<double>& periods) {
  FrequencyTable t;
  t.periods = periods;
  for (const DurationFrequency& d : durations) t.durations.push_back(d.duration);
  for (double P : periods) {
    const double p = ExceedanceOfPeriod(P);
    std::vector<double> row;
    for (const DurationFrequency& d : durations) row.push_back(d.chosenFit().Quantile(p));
    t.intensity.push_back(row);
  }
  return t;
}
