#include "compile/AccuracyTest.h"

#include <algorithm>
#include <cmath>

bool AccuracyTest::absolutePasses() const {
  return periodsTested > 0 && std::round(meanAbsolute * 1e4) / 1e4 <= kAbsoluteLimit;
}

bool AccuracyTest::relativePasses() const {
  return periodsTested > 0 && std::round(meanRelative * 1e2) / 1e2 <= kRelativeLimit;
}

AccuracyTest TestAccuracy(const FrequencyTable& table, const std::function<double(double P, double t)>& formula,
                          double pMin, double pMax) {
  AccuracyTest test;
  for (std::size_t p = 0; p < table.periods.size(); ++p) {
    const double P = table.periods[p];
    if (P < pMin - 1e-9 || P > pMax + 1e-9) continue;
    PeriodAccuracy a;
    a.P = P;
    double sum = 0, mean = 0;
    for (std::size_t d = 0; d < table.durations.size(); ++d) {
      const double observed = table.at(p, d);
      const double e = formula(P, table.durations[d]) - observed;
      sum += e * e;
      mean += observed;
      a.largestError = std::max(a.largestError, std::fabs(e) / observed * 100);
    }
    const double m = double(table.durations.size());
    a.absolute = std::sqrt(sum / m);
    a.relative = a.absolute / (mean / m) * 100;
    test.periods.push_back(a);
    if (P >= kTestPMin - 1e-9 && P <= kTestPMax + 1e-9) {
      ++test.periodsTested;
      test.meanAbsolute += a.absolute;
      test.meanRelative += a.relative;
    }
  }
  if (test.periodsTested > 0) {
    test.meanAbsolute /= test.periodsTested;
    test.meanRelative /= test.periodsTested;
  }
  return test;
}
