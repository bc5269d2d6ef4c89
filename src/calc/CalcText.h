#pragma once
#include "base/TextFields.h"

#include <QString>
#include <cstdint>

// Small text and number rules shared by the calculation routines.
namespace CalcText {
// Reads a decimal number stored in the database (a condition's value, a
// neighbour's parameter): an optional sign, then NumberText::ParseDecimal.
bool ReadDecimal(const QString& text, double& value);

// Converts a value in the unit of `kind` (its unit field read as one value)
// to q in L/s·ha.
double ToLsHa(double value, int32_t kind);

// The number form of "%g" in the report's format texts.
QString G(double v);
}  // namespace CalcText
