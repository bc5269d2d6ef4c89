#pragma once
#include "design/IntensityEngine.h"

#include <QString>
#include <vector>

// The Chicago (Keifer–Chu) design storm built from a city's cumulative depth
// H(t) = i(t)·t. The block depths are the differences of H at whole steps,
// laid out around the peak so that every window of k blocks around the peak
// holds exactly H(k·step): the storm conserves the formula's depth for every
// duration, not only for the whole storm.
struct StormBlock {
  int startMin = 0;
  int endMin = 0;
  double depthMm = 0;
  double intensityMmPerH() const { return depthMm / double(endMin - startMin) * 60.0; }
};

struct DesignStorm {
  double period = 0;    // P, years
  int durationMin = 0;
  int stepMin = 0;
  double peakRatio = 0;  // r
  int peakIndex = 0;     // the block that holds the peak
  std::vector<StormBlock> blocks;
  std::vector<double> cumulativeDepth;  // H(k·step), k = 1 … n
  QString formulaText;  // what the depths were computed with

  double totalDepth() const;
  // "start_min,end_min,intensity_mm_per_h,depth_mm", one row per block.
  QString Csv() const;
};

// The position of each of n blocks, given as the order in which blocks join
// the window around the peak: order[k] is the block index (0-based, in time)
// of the (k+1)-th largest increment. The window after k steps keeps the peak
// at about r of its length.
std::vector<int> ChicagoOrder(int blockCount, double r);
// The layout of given cumulative depths H(step), H(2·step), …: block depths in
// time order. Throws NimbrelleError when H decreases.
std::vector<double> ChicagoDepths(const std::vector<double>& cumulative, double r);

// Throws NimbrelleError (in the system's words) on bad arguments or when the
// formula has no value for one of the durations.
DesignStorm BuildChicagoStorm(IntensityEngine& engine, double period, int durationMin, int stepMin, double r);

// SWMM 5 input text. Names must be SWMM names: no blanks, no ";" or quote.
bool IsSwmmName(const QString& name);
// The [TIMESERIES] section of a storm: intensities in mm/h at hh:mm from the
// start, closed by a zero at the end of the storm.
QString SwmmTimeseries(const DesignStorm& storm, const QString& seriesName);
// The [RAINGAGES] section with one gauge reading that series as intensities.
QString SwmmRaingage(const DesignStorm& storm, const QString& gaugeName, const QString& seriesName);
// "h:mm" for a whole number of minutes from the start (hours may pass 24).
QString SwmmTime(int minutes);

// A peak position published for a city, with its source.
struct PeakRatio {
  bool known = false;
  double r = 0.4;
  QString source;
};
// The city's published peak position, where our data has one with its source.
PeakRatio OfficialPeakRatio(const QString& province, const QString& city);
