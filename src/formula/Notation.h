#pragma once
#include "formula/FormulaObject.h"

#include <QString>

// The texts built from a formula record: the five pieces of the on-screen
// notation, the display text and the calculation expression.
struct NotationTexts {
  QString symbol;
  QString numerator;
  QString denominator;
  QString exponent;
  QString unit;
  QString display;      // A_显示公式
  QString calculation;  // A_计算公式
};

NotationTexts BuildNotation(const TFormulaObject& formula);

// The rewriting of an assembled expression into what the evaluator reads:
// "*" before a "(" that follows a digit, every p/P as "*p", then "lg*p" as
// "(10gP)" and "ln*p" as "(egP)" (either case), in that order.
QString RewriteForEvaluator(const QString& expression);
