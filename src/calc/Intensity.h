#pragma once
#include "calc/CalcInputs.h"
#include "calc/LoadedCity.h"
#include "formula/FormulaObject.h"
#include "formula/Notation.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// How an intensity was found.
enum class IntensityPath {
  None,           // no path was reached: a failure came first
  ChosenFormula,  // the formula chosen in the list of a city without automatic calculation
  Condition,      // the first of the city's formulas whose conditions hold
  Interpolated,   // a formula interpolated between neighbouring return periods
  TableCell,      // a value of the city's table
};

// One line of the interval block: a parameter and what it evaluates to.
struct ParameterStep {
  QString label;  // "      167A = ", "      c = ", …
  QString text;   // the parameter as written
  QString value;  // its value in the form "###0.#####"
};

// The storm intensity at one return period and duration, and how it was
// found; or why there is none.
struct Intensity {
  CalcFailure failure;
  double q = 0;  // L/(s·ha), before the report's rounding
  IntensityPath path = IntensityPath::None;
  // The city's formula the path took (for a table value the city's first
  // formula, which names the table's source); -1 when none.
  int formulaIndex = -1;
  // The formula worked out for P and t: parameters in P or T evaluated, or
  // interpolated between two formulas.
  std::optional<TFormulaObject> worked;
  std::vector<ParameterStep> parameters;  // the interval block, when parameters were evaluated
  // The notation of the formula evaluated, once it was settled (also when
  // its evaluation then failed).
  std::optional<NotationTexts> notation;
  // What the user should know about the value, one line each: P or t
  // outside the stated range of the formula chosen, a return period
  // extrapolated beyond the listed ones.
  QStringList warnings;

  bool ok() const { return !failure; }
  // The formula evaluated (for a table value the city's first formula);
  // null when there is none.
  const TFormulaObject* formula(const LoadedCity& city) const;
};

// The intensity of a city at P and t, found as its method says: the chosen
// formula (`formulaIndex`) of a city without automatic calculation, else the
// formula whose conditions hold, an interpolated one, or the table. Checks P
// and t as the input check does. An automatic city has no formula where P or
// t lies outside every range its formulas state; an intensity that is not
// above zero is an error naming its cause.
Intensity IntensityOf(const LoadedCity& city, int formulaIndex, double P, double t);
// The intensity of one formula at P and t, as a city whose only formula it
// is calculates it.
Intensity IntensityOf(const TFormulaObject& formula, double P, double t);

// The value of a parameter written in P and T ("5+0.1*T", "0.5+0.2LGP") in
// the form "###0.#####". Throws NimbrelleError.
QString EvaluateParameter(const QString& text, double P, double t);
