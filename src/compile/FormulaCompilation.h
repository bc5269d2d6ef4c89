#pragma once
#include "compile/AccuracyTest.h"
#include "compile/FormulaFit.h"
#include "compile/FrequencyAnalysis.h"
#include "compile/FrequencyTable.h"
#include "compile/RainSample.h"
#include "formula/FormulaObject.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// Compiling a storm intensity formula (暴雨强度公式编制) from the annual
// maxima of a rain gauge, or from an i–t–P table: frequency analysis of each
// duration, the table, the single-period and general formulas and their
// accuracy test. The steps are the functions of the other files of this
// room; this is the whole chain and its result.

struct CompileOptions {
  SampleUnit unit = SampleUnit::Unstated;  // the user's statement; Unstated: the file's
  DistributionChoice distribution = DistributionChoice::Best;
  CsRule cs;
  double pMin = 2;  // the range of the general formula
  double pMax = 20;
  bool withOneYear = false;  // a row for P = 1 year in the table
};

// Reads "2-20" (or "2–20", "2~20"); false when the text is no such range
// (1 ≤ from < to ≤ 1000).
bool ParsePeriodRange(const QString& text, double& from, double& to);

// One general formula with its test.
struct GeneralResult {
  GeneralFormula formula;
  AccuracyTest accuracy;  // over the table's periods in its range, means over 2–20 years
};

struct CompilationResult {
  bool fromTable = false;
  QString sourceName;                          // the file's name, for the report
  RainSample sample;                           // empty when compiled from a table
  std::vector<DurationFrequency> frequencies;  // per duration; empty from a table
  FrequencyTable table;
  std::vector<SinglePeriodFormula> singles;  // one per period of the table
  std::vector<AccuracyTest> singleAccuracy;  // each single formula against its own row
  GeneralResult general;                     // over the chosen range
  std::optional<GeneralResult> general100;  // over 2–100 years, when the table reaches 100 and differs from the chosen
  QStringList warnings;
  CompileOptions options;

  // "由1981–2020年资料编制（年最大值法，40年）" or "由i–t–P表编制".
  QString Basis() const;
  // The verdict in one sentence: passes, or fails and why, plainly.
  QString Verdict() const;
  // What the custom formula file keeps as the formula's source: the basis,
  // the method and the test result.
  QString Provenance() const;
  // The general formula as a formula record: q in L/(s·ha), style one, lg
  // (kind 4369), coefficients as published.
  TFormulaObject Record() const;
  // The formula as the program shows it: "q=1234.567(1+0.812lgP)/(t+10.123)^0.712 (L/s.ha)".
  QString FormulaText() const;
};

// Progress of the chain: the step done out of all steps.
using CompileProgress = std::function<void(int done, int total)>;

// The whole chain from a sample. Throws NimbrelleError.
CompilationResult CompileFromSample(const RainSample& sample, const CompileOptions& options,
                                    const CompileProgress& progress = {});
// From a given table: straight to the fits.
CompilationResult CompileFromTable(const GivenFrequencyTable& table, const CompileOptions& options,
                                   const CompileProgress& progress = {});
// Reads a file (CSV or XLSX) as a sample, or as a table when `asTable`, and
// compiles it. Throws NimbrelleError naming what is wrong with the file.
CompilationResult CompileFile(const QString& path, bool asTable, const CompileOptions& options,
                              const CompileProgress& progress = {});
