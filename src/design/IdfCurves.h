#pragma once
#include "design/IntensityEngine.h"

#include <QString>
#include <vector>

// Intensity–duration curves of one city: for each return period, q against t
// sampled finely enough that the points where an automatic city changes its
// formula show as they are.
struct IdfCurve {
  double period = 0;
  struct Point {
    double t;
    double q;  // L/(s·ha)
  };
  // Runs of durations that have a value; a gap where no formula applies.
  std::vector<std::vector<Point>> segments;
  // Durations at which the formula used changes, with the formula taken on.
  struct Switch {
    double t;
    double q;
    QString formulaTitle;
  };
  std::vector<Switch> switches;
  // Why parts of the curve are missing: "P=2年的曲线自t=200分钟起空缺（没有对应的公式）".
  QStringList notes;
};

// Samples t from t0 to t1 (t0 < t1) at `samples` points, evenly in t or, with
// `logSpacing`, evenly in log t; the whole minutes in the range are always
// among them. Throws NimbrelleError on a bad range.
IdfCurve SampleIdfCurve(IntensityEngine& engine, double period, double t0, double t1, int samples, bool logSpacing);
