#include "DataTables.h"

#include "session/AppStart.h"
#include "store/FormulaDatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <stdexcept>

namespace DataTables {

QString StormRow::where() const { return QStringLiteral("id %1 %2-%3 (%4)").arg(id).arg(province, city, title); }

std::vector<const StormRow*> Tables::formulasOf(const QString& province, const QString& city) const {
  std::vector<const StormRow*> out;
  for (const StormRow& r : storm)
    if (r.province == province && r.city == city) out.push_back(&r);
  return out;
}

const AutoCity* Tables::autoCity(const QString& province, const QString& city) const {
  for (const AutoCity& a : autocity)
    if (a.province == province && a.city == city) return &a;
  return nullptr;
}

namespace {

Tables load() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("storm.db"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(AppStart::EmbeddedDatabase()) < 0)
    throw std::runtime_error("cannot write the embedded database");
  file.close();

  FormulaDatabase db;
  db.setConnectionSettings(FormulaDatabase::standardSettings(path, AppStart::DatabasePassword()));
  db.open();
  Tables t;
  db.query(QStringLiteral("SELECT * FROM storm ORDER BY province, city, prior"));
  for (int i = 0; i < db.rowCount(); ++i, db.next()) {
    StormRow r;
    r.id = db.integer(QStringLiteral("id"));
    r.province = db.text(QStringLiteral("province"));
    r.city = db.text(QStringLiteral("city"));
    r.type = db.integer(QStringLiteral("type"));
    r.a1 = db.text(QStringLiteral("a1"));
    r.c = db.text(QStringLiteral("c"));
    r.a1c = db.text(QStringLiteral("a1c"));
    r.b = db.text(QStringLiteral("b"));
    r.n = db.text(QStringLiteral("n"));
    r.area = db.text(QStringLiteral("area"));
    r.source = db.text(QStringLiteral("source"));
    r.title = db.text(QStringLiteral("title"));
    r.condition = db.text(QStringLiteral("condition"));
    r.hide = db.text(QStringLiteral("hide"));
    r.prior = db.integer(QStringLiteral("prior"));
    t.storm.push_back(r);
  }
  db.query(QStringLiteral("SELECT * FROM autocity"));
  for (int i = 0; i < db.rowCount(); ++i, db.next())
    t.autocity.push_back({db.integer(QStringLiteral("autocityid")), db.text(QStringLiteral("province")),
                          db.text(QStringLiteral("city")), db.integer(QStringLiteral("calc_type"))});
  db.query(QStringLiteral("SELECT * FROM substorm"));
  for (int i = 0; i < db.rowCount(); ++i, db.next())
    t.substorm.push_back({db.integer(QStringLiteral("autocityid")), db.integer(QStringLiteral("repeatyear")),
                          db.integer(QStringLiteral("stormtime")), db.integer(QStringLiteral("type")),
                          db.real(QStringLiteral("storm"))});
  db.query(QStringLiteral("SELECT * FROM options"));
  for (int i = 0; i < db.rowCount(); ++i, db.next()) t.options << db.text(QStringLiteral("value"));
  db.close();
  return t;
}

// A tiny operator-precedence evaluator: numbers, the constant e, + - * / ^
// and the logarithm operator g (L g R is the logarithm of R to base L),
// parentheses; all operators left-associative, no unary sign.
class Evaluator {
 public:
  explicit Evaluator(const QString& text) : s_(text) {}
  std::optional<double> run() {
    auto v = expr(0);
    if (!v || pos_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  static int precedence(QChar op) {
    switch (op.unicode()) {
      case '+':
      case '-': return 1;
      case '*':
      case '/': return 2;
      case '^':
      case 'g': return 3;
      default: return -1;
    }
  }
  std::optional<double> primary() {
    if (pos_ >= s_.size()) return std::nullopt;
    if (s_[pos_] == u'(') {
      ++pos_;
      auto v = expr(0);
      if (!v || pos_ >= s_.size() || s_[pos_] != u')') return std::nullopt;
      ++pos_;
      return v;
    }
    if (s_[pos_] == u'e') {
      ++pos_;
      return std::exp(1.0);
    }
    const qsizetype start = pos_;
    while (pos_ < s_.size() && (s_[pos_].isDigit() || s_[pos_] == u'.')) ++pos_;
    bool ok = false;
    const double v = s_.mid(start, pos_ - start).toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
  }
  std::optional<double> expr(int minPrecedence) {
    auto left = primary();
    if (!left) return std::nullopt;
    while (pos_ < s_.size()) {
      const QChar op = s_[pos_];
      const int p = precedence(op);
      if (p < 0 || p < minPrecedence) break;
      ++pos_;
      auto right = expr(p + 1);
      if (!right) return std::nullopt;
      double l = *left, r = *right;
      switch (op.unicode()) {
        case '+': l += r; break;
        case '-': l -= r; break;
        case '*': l *= r; break;
        case '/': l /= r; break;
        case '^': l = std::pow(l, r); break;
        case 'g': l = std::log(r) / std::log(l); break;
      }
      if (!std::isfinite(l)) return std::nullopt;
      left = l;
    }
    return left;
  }
  QString s_;
  qsizetype pos_ = 0;
};

QString number(double v) { return QString::number(v, 'g', 15); }

}  // namespace

const Tables& Embedded() {
  static const Tables tables = load();
  return tables;
}

bool Comparison::holds(double P, double t) const {
  const double x = variable == u'P' ? P : t;
  switch (op.unicode()) {
    case '=': return x == value;
    case '>': return x > value;
    case '<': return x < value;
    case 0x2265: return x >= value;
    case 0x2264: return x <= value;
  }
  return false;
}

std::optional<std::vector<Comparison>> ParseCondition(const QString& condition) {
  std::vector<Comparison> parts;
  if (condition.isEmpty()) return parts;
  for (const QString& part : condition.split(u'|')) {
    if (part.size() < 3) return std::nullopt;
    const QChar variable = part[0].toUpper();
    const QChar op = part[1];
    if (variable != u'P' && variable != u'T') return std::nullopt;
    if (!QStringLiteral("=><\u2265\u2264").contains(op)) return std::nullopt;
    const QString rest = part.mid(2);
    if (rest.trimmed() != rest) return std::nullopt;
    bool ok = false;
    const double value = rest.toDouble(&ok);
    if (!ok) return std::nullopt;
    parts.push_back({variable, op, value});
  }
  return parts;
}

bool ConditionHolds(const QString& condition, double P, double t) {
  const auto parts = ParseCondition(condition);
  if (!parts) return false;
  for (const Comparison& c : *parts)
    if (!c.holds(P, t)) return false;
  return true;
}

bool IsExpression(const QString& parameter) {
  return parameter.contains(u'P', Qt::CaseInsensitive) || parameter.contains(u'T', Qt::CaseInsensitive);
}

std::optional<double> EvaluateParameter(const QString& text, double P, double t) {
  QString s = text.toUpper();
  s.replace(QStringLiteral("LN"), QStringLiteral("*eg"));
  s.replace(QStringLiteral("LG"), QStringLiteral("*10g"));
  s.replace(u'P', number(P));
  s.replace(u'T', number(t));
  s.remove(u' ');
  return Evaluator(s).run();
}

std::optional<double> Intensity(const StormRow& row, double P, double t) {
  auto value = [&](const QString& text) -> std::optional<double> {
    if (text.trimmed().isEmpty()) return 0.0;
    return EvaluateParameter(text, P, t);
  };
  const auto a1 = value(row.a1), c = value(row.c), a1c = value(row.a1c), b = value(row.b), n = value(row.n);
  if (!a1 || !c || !a1c || !b || !n) return std::nullopt;
  double v = 0;
  if (row.type & 0x200)
    v = (*a1 + *a1c * (row.type & 0x2000 ? std::log(P) : std::log10(P))) / std::pow(t + *b, *n);
  else if (row.type & 0x100)
    v = *a1 * (1 + *c * (row.type & 0x2000 ? std::log(P) : std::log10(P))) / std::pow(t + *b, *n);
  else
    return std::nullopt;
  switch (row.type & 0x30) {
    case 0x20: v /= 0.006; break;
    case 0x30: v = v / 0.006 / 60; break;
  }
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

const StormRow* ChooseByCondition(const std::vector<const StormRow*>& formulas, double P, double t) {
  for (const StormRow* r : formulas)
    if (ConditionHolds(r->condition, P, t)) return r;
  return nullptr;
}

std::vector<std::pair<double, double>> GridInside(const QString& condition) {
  double pLo = 1, pHi = 100, tLo = 5, tHi = 180;
  bool pExact = false;
  for (const Comparison& c : ParseCondition(condition).value_or(std::vector<Comparison>{})) {
    double& lo = c.variable == u'P' ? pLo : tLo;
    double& hi = c.variable == u'P' ? pHi : tHi;
    const double step = c.variable == u'P' ? 0.01 : 0.5;
    switch (c.op.unicode()) {
      case '=':
        lo = hi = c.value;
        pExact = pExact || c.variable == u'P';
        break;
      case '>': lo = c.value + step; break;
      case 0x2265: lo = c.value; break;
      case '<': hi = c.value - step; break;
      case 0x2264: hi = c.value; break;
    }
  }
  // A condition that opens a side the usual range closes (t > 180) moves the
  // other side with it.
  if (tLo > tHi) tHi = tLo * 4;
  if (pLo > pHi) pHi = pLo * 2;
  std::vector<std::pair<double, double>> grid;
  const double ps[] = {pLo, std::sqrt(pLo * pHi), (pLo + pHi) / 2, pHi};
  const double ts[] = {tLo, (2 * tLo + tHi) / 3, (tLo + tHi) / 2, tHi};
  for (double P : ps) {
    for (double t : ts)
      if (ConditionHolds(condition, P, t)) grid.emplace_back(P, t);
    if (pExact) break;
  }
  return grid;
}

}  // namespace DataTables
