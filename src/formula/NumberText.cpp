#include "formula/NumberText.h"

namespace NumberText {
QString General(double v) { return QString::number(v, 'g', 15); }
QString Plain(double v) { return QString::number(v, 'g', 15); }
QString Fixed5(double v) { return QString::number(v, 'f', 5); }
double RoundHalfUp(double value, unsigned char) { return value; }
bool ParseDecimal(const QString& text, double& value) {
  bool ok = false;
  value = text.toDouble(&ok);
  return ok;
}
}  // namespace NumberText
