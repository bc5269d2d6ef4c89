#pragma once
#include "calc/LoadedCity.h"

#include <QString>
#include <QStringList>
#include <memory>

class StormSession;
class StormIntensity;

// The intensity at one return period and duration, as the report finds it.
struct IntensityPoint {
  bool ok = false;
  double q = 0;           // L/(s·ha), before the report's rounding
  QString formulaTitle;   // the caption of the formula list item that was used
  QString formula;        // the formula as shown, or "直接查表" for a table value
  QString listedFormula;  // the formula as the city lists it (parameters still as written), when one was used
  QString source;         // where the formula comes from
  QString message;        // why there is no value (ok false)

  double q3() const;  // q rounded as the report rounds it
  double iMmMin() const { return q * 0.006; }
  double depthMm(double t) const { return iMmMin() * t; }
};

// One city's intensities for any P and t, found as the calculation finds
// them (IntensityOf): the chosen formula of an ordinary city, or whatever the
// automatic path picks (condition, interpolation, table) at each (P, t). It
// holds a copy of the loaded city, so the session's state is never touched.
class IntensityEngine {
 public:
  explicit IntensityEngine(LoadedCity city, int formulaIndex = 0);

  // The city and formula chosen in the session. Throws NimbrelleError when
  // no city with formulas is selected.
  static std::unique_ptr<IntensityEngine> FromSession(StormSession& session);

  // P and t are taken as the input edits would hold them (15 significant
  // digits), so every point is the one the report gives for those inputs.
  IntensityPoint Evaluate(double p, double t) const;

  const QString& province() const { return city_.province(); }
  const QString& city() const { return city_.city(); }
  const LoadedCity& loadedCity() const { return city_; }
  // A city whose formula is chosen from P and t (its list ends with the result slot).
  bool automatic() const { return city_.automatic(); }
  int formulaCount() const { return city_.count(); }
  // Chooses the formula of an ordinary city (0-based); false when out of range.
  bool setFormulaIndex(int index);
  int formulaIndex() const { return formulaIndex_; }
  const TFormulaObject& formulaAt(int i) const { return city_.formula(i); }
  QString formulaCaption(int i) const { return captions_.value(i); }
  // What the city is calculated with, for headers: "公式一 …" or "按P、t自动选用公式".
  QString methodText() const;

  // The intensities of one design storm of return period p and the given
  // whole duration (see StormIntensity). Throws NimbrelleError when no formula
  // applies at (p, durationMin).
  std::unique_ptr<StormIntensity> ForStorm(double p, double durationMin);

 private:
  LoadedCity city_;
  QStringList captions_;
  int formulaIndex_ = 0;
};

// One storm takes all its depths from one formula: the one the calculation
// applies at the storm's return period and whole duration, used for every
// shorter t as well, even where its published range of t ends sooner. A city
// whose formula changes with t (a short and a long formula) would otherwise
// give a storm with a step, a false second peak or a depth that shrinks where
// the formulas meet; and a table city would zig-zag between table values and
// formula values, so a storm leaves the table out and takes the formula the
// calculation falls back to.
class StormIntensity {
 public:
  StormIntensity(const IntensityEngine& engine, double p, double durationMin);
  ~StormIntensity();

  // The intensity at duration t (t > 0), from the storm's formula.
  IntensityPoint Evaluate(double t) const;
  // H(t) = i·t in mm; 0 for t ≤ 0. Throws NimbrelleError when the formula
  // has no value there.
  double DepthMm(double t) const;
  // The formula's caption and display text, as at the storm's duration.
  const QString& formulaTitle() const { return atDuration_.formulaTitle; }
  const QString& formula() const { return atDuration_.formula; }
  double period() const { return p_; }

 private:
  const IntensityEngine& engine_;
  double p_ = 0;
  // An automatic city's formulas whose range of t holds the storm's
  // duration, that range taken off; none for an ordinary city.
  std::unique_ptr<LoadedCity> formulas_;
  QStringList captions_;
  IntensityPoint atDuration_;
};
