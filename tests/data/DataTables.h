#pragma once
// The built-in formula tables as plain rows, read from the embedded database,
// and a small double-precision evaluation of their formulas that is
// independent of the program's evaluator: the data are checked against the
// published figures, not against the code that will use them.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace DataTables {

struct StormRow {
  int id = 0;
  QString province, city;
  int type = 0;
  QString a1, c, a1c, b, n;
  QString area, source, title, condition, hide;
  int prior = 0;
  QString where() const;  // "id 19000 广东-广州 (title)" for failure messages
};

struct AutoCity {
  int autocityid = 0;
  QString province, city;
  int calcType = 0;
};

struct TableValue {
  int autocityid = 0, repeatYear = 0, stormTime = 0, type = 0;
  double storm = 0;
};

struct Tables {
  std::vector<StormRow> storm;  // ordered by province, city, prior
  std::vector<AutoCity> autocity;
  std::vector<TableValue> substorm;
  QStringList options;

  std::vector<const StormRow*> formulasOf(const QString& province, const QString& city) const;
  const AutoCity* autoCity(const QString& province, const QString& city) const;
};

// The embedded database, opened with the program's password (read once).
const Tables& Embedded();

// One comparison of a condition text: P or T, an operator, a number.
struct Comparison {
  QChar variable;  // 'P' or 'T'
  QChar op;        // '=', '>', '<', u'≥', u'≤'
  double value = 0;
  bool holds(double P, double t) const;
};
// The parts of a condition text; nullopt when a part is not a comparison of
// the grammar (empty part, blank, ">=" written as two characters, …).
std::optional<std::vector<Comparison>> ParseCondition(const QString& condition);
bool ConditionHolds(const QString& condition, double P, double t);

// True when a parameter text mentions P or T and is evaluated per calculation.
bool IsExpression(const QString& parameter);

// Evaluates a parameter text as the interval evaluation reads it (upper case,
// LN/LG bring their own multiplication, P and T substituted), with the same
// operators and no unary sign. nullopt when the text is not valid there.
std::optional<double> EvaluateParameter(const QString& text, double P, double t);

// q in L/s·ha of a formula row at P and t (parameters evaluated first);
// nullopt when a parameter cannot be evaluated or the kind has no style.
std::optional<double> Intensity(const StormRow& row, double P, double t);

// The first formula of the list whose conditions hold, as the automatic
// calculation chooses; nullptr when none does.
const StormRow* ChooseByCondition(const std::vector<const StormRow*>& formulas, double P, double t);

// P and t inside the stated conditions of a formula: the bounds themselves
// and points between them; sides the condition leaves open stay within usual
// design values (P 1–100 years, t 5–180 minutes).
std::vector<std::pair<double, double>> GridInside(const QString& condition);

}  // namespace DataTables
