// Choosing a city's formula by its applicability conditions.
#include "calc/ConditionSelection.h"

#include "base/NimbrelleError.h"
#include "calc/CalcText.h"

std::vector<ConditionPart> ParseConditions(const QString& condition) {
  std::vector<ConditionPart> parts;
  if (condition.isEmpty()) return parts;
  // Only "|" separates; blanks belong to the parts, so a stray "|" leaves an
  // empty part, which is an error rather than a condition that always holds.
  for (const QString& written : condition.split(u'|')) {
    if (written.isEmpty()) throw NimbrelleError(QStringLiteral("适用条件\"%1\"中有空的条件").arg(condition));
    const auto malformed = [&] { return NimbrelleError(QStringLiteral("适用条件\"%1\"无法识别").arg(written)); };
    if (written.size() < 3) throw malformed();
    const QString upper = written.toUpper();
    ConditionPart part;
    switch (upper.at(0).unicode()) {
      case u'P': part.variable = ConditionPart::P; break;
      case u'T': part.variable = ConditionPart::T; break;
      // Any other letter would make a part that never holds and quietly hand
      // the calculation to another formula.
      default: throw malformed();
    }
    switch (upper.at(1).unicode()) {
      case u'=': part.op = ConditionPart::Equal; break;
      case u'>': part.op = ConditionPart::Greater; break;
      case u'\u2265': part.op = ConditionPart::GreaterEqual; break;
      case u'<': part.op = ConditionPart::Less; break;
      case u'\u2264': part.op = ConditionPart::LessEqual; break;
      default: throw malformed();
    }
    if (!CalcText::ReadDecimal(written.mid(2), part.value)) throw malformed();
    parts.push_back(part);
  }
  return parts;
}

bool ConditionsHold(const std::vector<ConditionPart>& parts, double p, double t) {
  for (const ConditionPart& part : parts) {
    const double x = part.variable == ConditionPart::P ? p : t;
    bool holds = false;
    switch (part.op) {
      case ConditionPart::Equal: holds = x == part.value; break;
      case ConditionPart::Greater: holds = x > part.value; break;
      case ConditionPart::GreaterEqual: holds = x >= part.value; break;
      case ConditionPart::Less: holds = x < part.value; break;
      case ConditionPart::LessEqual: holds = x <= part.value; break;
    }
    if (!holds) return false;
  }
  return true;
}
