#pragma once
#include "design/IntensityEngine.h"

#include <QString>
#include <functional>
#include <vector>

// The Chicago (Keifer–Chu) design storm built from a city's cumulative depth
// H(t) = i(t)·t, in one of two forms:
// - KeiferChu: the instantaneous intensity before and after the peak,
//   i_b(tb) = i'(tb/r) and i_a(ta) = i'(ta/(1−r)) with i' = dH/dt, integrated
//   over each block. Before the peak the depth within tb of it is r·H(tb/r),
//   after it (1−r)·H(ta/(1−r)), so a block's depth is a difference of these.
//   This is the method the city notices prescribe.
// - AlternatingBlocks: the differences of H at whole steps, laid out around
//   the peak so that every window of k blocks around the peak holds exactly
//   H(k·step). Its peak block holds H(step), the most that any window of one
//   step holds in the continuous storm; the Keifer–Chu blocks seldom line up
//   with that window, so their peak block is lower.
// Both give the storm the depth H(T) of its whole duration.
enum class StormMethod { KeiferChu, AlternatingBlocks };

struct StormBlock {
  int startMin = 0;
  int endMin = 0;
  double depthMm = 0;
  double intensityMmPerH() const { return depthMm / double(endMin - startMin) * 60.0; }
};

struct DesignStorm {
  double period = 0;  // P, years
  int durationMin = 0;
  int stepMin = 0;
  double peakRatio = 0;  // r
  StormMethod method = StormMethod::KeiferChu;
  int peakIndex = 0;  // the block that holds the peak
  std::vector<StormBlock> blocks;
  std::vector<double> cumulativeDepth;  // H(k·step) of the formula, k = 1 … n
  QString formulaText;                  // what the depths were computed with: caption and formula

  double totalDepth() const;
  // The method in words, with its reference.
  QString MethodText() const;
  // One line naming the method, P, duration, step, r and the formula.
  QString Caption() const;
  // The caption as a "#" line, then "start_min,end_min,intensity_mm_per_h,depth_mm"
  // and one row per block.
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

// The Keifer–Chu block depths of a storm of n = durationMin/stepMin blocks
// from the cumulative depth H(t) (H(0) = 0) of its formula. Throws
// NimbrelleError when H decreases.
std::vector<double> KeiferChuDepths(const std::function<double(double)>& depth, int durationMin, int stepMin, double r);
// The block holding the peak r·T; at a block boundary, the larger neighbour.
int KeiferChuPeakIndex(const std::vector<double>& depths, int durationMin, int stepMin, double r);

// Every block depth comes from the one formula that applies at the period and
// the whole duration (StormIntensity). Throws NimbrelleError (in the system's
// words) on bad arguments or when the formula has no value for a duration.
DesignStorm BuildChicagoStorm(IntensityEngine& engine, double period, int durationMin, int stepMin, double r,
                              StormMethod method = StormMethod::KeiferChu);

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
  int durationMin = 0;  // the storm duration it is published for; 0: any
  // Every value the city publishes, in words ("0.43（历时180分钟）、0.77（历时1440分钟）").
  QString allValues;
};
// The city's published peak position, where our data has one with its source.
// A city that publishes r by storm duration gets the value of the published
// duration nearest to durationMin (the first one when durationMin is 0).
PeakRatio OfficialPeakRatio(const QString& province, const QString& city, int durationMin = 0);
