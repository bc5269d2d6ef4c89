#pragma once
#include <QString>
#include <vector>

// The applicability conditions of a formula: parts separated by "|", each a
// variable P or T, one of = > ≥ < ≤ and a decimal number (P≤10|T≥5).
struct ConditionPart {
  enum Variable { P, T };
  enum Op { Equal, Greater, GreaterEqual, Less, LessEqual };
  Variable variable = P;
  Op op = Equal;
  double value = 0;
};

// Every part of the text; an empty text has none. A part that is not such a
// comparison (an empty part from a stray "|", blanks, ">=" for "≥") throws
// NimbrelleError quoting the part.
std::vector<ConditionPart> ParseConditions(const QString& condition);

// True when every part holds for the return period p and the duration t.
bool ConditionsHold(const std::vector<ConditionPart>& parts, double p, double t);
