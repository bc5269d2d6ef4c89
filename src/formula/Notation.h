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
