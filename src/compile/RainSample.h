#pragma once
#include "common/CsvText.h"

#include <QString>
#include <QStringList>
#include <vector>

// How the numbers of a file are given: the depth H (mm) of each duration, or
// the intensity i (mm/min). A file states it in a comment line ("# 单位：mm")
// or the user does (--unit); a sample of unknown unit is refused, since the
// two readings differ by the duration itself.
enum class SampleUnit { Unstated, DepthMm, IntensityMmPerMin };

QString UnitText(SampleUnit unit);  // "mm", "mm/min" or ""
// Reads "mm" or "mm/min" (blanks and case aside); Unstated for anything else.
SampleUnit UnitFromText(const QString& text);

// The annual-maximum series (年最大值法) of a rain gauge: for each year the
// largest intensity of each duration. Intensities are kept in mm/min whatever
// the file held.
struct RainSample {
  std::vector<int> years;         // in file order
  std::vector<double> durations;  // minutes, ascending
  // intensity[d][y]: duration d, year y (mm/min)
  std::vector<std::vector<double>> intensity;
  SampleUnit unitRead = SampleUnit::Unstated;  // what the file's numbers were
  QStringList warnings;                        // what the user should know (too few years...)

  int yearCount() const { return int(years.size()); }
  int firstYear() const;
  int lastYear() const;
};

// An i–t–P table given instead of a sample (--table): a row per return
// period, a column per duration; it goes straight to the formula fits.
struct GivenFrequencyTable {
  std::vector<double> periods;    // years, ascending
  std::vector<double> durations;  // minutes, ascending
  // intensity[p][d] (mm/min)
  std::vector<std::vector<double>> intensity;
  SampleUnit unitRead = SampleUnit::Unstated;
  QStringList warnings;
};

// The limits of a sample: fewer years are refused, below `kWarnYears` the
// user is warned, below `kGoodYears` told that more years are recommended.
constexpr int kMinYears = 10;
constexpr int kWarnYears = 20;
constexpr int kGoodYears = 30;
// Fewer durations than this cannot determine a formula's three parameters
// with a test of fit left over.
constexpr int kMinDurations = 4;
constexpr double kMaxDuration = 1440;

// Reads a sample from the rows of a file: comment lines ("#..."), a header
// "年份" (or "year") and one column per duration ("5", "10", "5min", "5分钟"),
// then one row per year. `unit` is the user's statement (Unstated: the file's
// own). Throws NimbrelleError naming the row and column of the first fault:
// a missing value, a cell that is no number, a negative value, a depth that
// falls as the duration grows, a year given twice, too few years or
// durations, no unit.
RainSample ReadRainSample(const std::vector<CsvText::Record>& rows, SampleUnit unit);
// The same for a table: first column "P" (years), the same duration columns.
GivenFrequencyTable ReadFrequencyTable(const std::vector<CsvText::Record>& rows, SampleUnit unit);

// Reads the duration of a column header ("5", "5min", "5 min", "5分钟");
// false when the text is no duration.
bool ParseDurationHeader(const QString& text, double& minutes);
