#include "calc/CalcText.h"

#include "formula/FormulaObject.h"
#include "formula/NumberText.h"

namespace CalcText {

bool ReadDecimal(const QString& text, double& value) {
  QString digits = text;
  double sign = 1;
  if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
    sign = digits.front() == u'-' ? -1 : 1;
    digits.remove(0, 1);
    // A second sign is no number.
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) return false;
  }
  double v = 0;
  if (!NumberText::ParseDecimal(digits, v)) return false;
  value = sign * v;
  return true;
}

double ToLsHa(double value, int32_t kind) {
  switch (kind & FormulaKind::UnitMask) {
    case FormulaKind::UnitMmH: return value / 0.006 / 60;
    case FormulaKind::UnitMmMin: return value / 0.006;
    default: return value;
  }
}

QString G(double v) { return NumberText::General(v); }

}  // namespace CalcText
