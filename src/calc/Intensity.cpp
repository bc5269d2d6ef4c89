// The paths by which an intensity is found: the chosen formula, the formula
// whose conditions hold, interval parameters, interpolation and the table.
#include "calc/Intensity.h"

#include "base/NimbrelleError.h"
#include "base/TextFields.h"
#include "calc/CalcText.h"
#include "calc/Interpolation.h"
#include "calc/LookupTable.h"
#include "formula/Formula.h"
#include "formula/NumberText.h"

#include <cmath>
#include <optional>

using CalcText::G;

const TFormulaObject* Intensity::formula(const LoadedCity& city) const {
  if (worked) return &*worked;
  if (formulaIndex >= 0 && formulaIndex < city.count()) return &city.formula(formulaIndex);
  return nullptr;
}

QString EvaluateParameter(const QString& text, double P, double t) {
  QString expression = text;
  // The evaluator writes logarithms as base g argument: 10gx and egx. Only
  // these names are matched in either case; the rest of the text (the
  // constant e, the operator g) is read as written.
  expression.replace(QStringLiteral("LN"), QStringLiteral("*eg"), Qt::CaseInsensitive);
  expression.replace(QStringLiteral("LG"), QStringLiteral("*10g"), Qt::CaseInsensitive);
  expression.replace(QStringLiteral("P"), NumberText::Plain(P), Qt::CaseInsensitive);
  expression.replace(QStringLiteral("T"), NumberText::Plain(t), Qt::CaseInsensitive);
  const double value = TFormula().Calc(expression);
  if (!std::isfinite(value)) throw NimbrelleError(QStringLiteral("区间变量\"%1\"的计算结果不是有效的数值").arg(text));
  return NumberText::Fixed5(value);
}

namespace {

bool MentionsPOrT(const QString& text) {
  return text.contains(u'P', Qt::CaseInsensitive) || text.contains(u'T', Qt::CaseInsensitive);
}

double ReadParameter(const QString& text, const char16_t* name) {
  double v = 0;
  if (!CalcText::ReadDecimal(TrimBlanks(text), v))
    throw NimbrelleError(QStringLiteral("插值公式的参数%1\"%2\"不是数值").arg(QString::fromUtf16(name), text));
  return v;
}

bool IsZeroText(const QString& text) { return TrimBlanks(text) == QStringLiteral("0"); }

// Why a formula of the two styles gives no intensity at P: the factor of the
// return period, 1 + C·lgP or A + Ac·lgP, is not above zero (a small P with a
// large C). Nothing when the factor is positive or cannot be read.
std::optional<QString> FactorNotAboveZero(const TFormulaObject& f, double P) {
  const int32_t kind = f.Formula_Type;
  if (TrimBlanks(f.a1) == QStringLiteral("@")) return std::nullopt;
  QString log = QStringLiteral("P");
  double logP = P;
  if (kind & FormulaKind::LogLg) {
    log = QStringLiteral("lgP");
    logP = std::log10(P);
  } else if (kind & FormulaKind::LogLn) {
    // The evaluator's e is 2.71828.
    log = QStringLiteral("lnP");
    logP = std::log(P) / std::log(2.71828);
  }
  double factor = 0;
  QString name;
  if (kind & FormulaKind::StyleTwo) {
    double a = 0;
    double ac = 0;
    if (IsZeroText(f.a1c) || !CalcText::ReadDecimal(TrimBlanks(f.a1), a) ||
        !CalcText::ReadDecimal(TrimBlanks(f.a1c), ac))
      return std::nullopt;
    factor = a + ac * logP;
    name = QStringLiteral("A+Ac·") + log;
  } else if (kind & FormulaKind::StyleOne) {
    double c = 0;
    if (IsZeroText(f.c) || !CalcText::ReadDecimal(TrimBlanks(f.c), c)) return std::nullopt;
    factor = 1 + c * logP;
    name = QStringLiteral("1+C·") + log;
  } else {
    return std::nullopt;
  }
  if (!(factor <= 0)) return std::nullopt;
  return QStringLiteral("重现期P=%1年时%2=%3≤0，公式得不出有效的暴雨强度")
      .arg(G(P), name, QString::number(factor, 'f', 3));
}

// The evaluation every path ends in: P and t written into the expression,
// the value converted to L/(s·ha).
double Evaluate(const TFormulaObject& f, const NotationTexts& notation, double P, double t) {
  CheckParameterTexts(f);
  QString expression = notation.calculation;
  // t first: the text of P cannot contain a T, while "T" never appears in a number.
  expression.replace(QStringLiteral("T"), NumberText::Plain(t), Qt::CaseInsensitive);
  expression.replace(QStringLiteral("P"), NumberText::Plain(P), Qt::CaseInsensitive);
  const double q = CalcText::ToLsHa(TFormula().Calc(expression), f.Formula_Type);
  // The evaluator reports its own failures; a value that is still not a
  // number must never reach a design.
  if (!std::isfinite(q)) throw NimbrelleError(QStringLiteral("公式计算结果不是有效的数值"));
  // A negative or zero intensity is no storm: said with its cause, never
  // shown as a number.
  if (auto why = FactorNotAboveZero(f, P)) throw NimbrelleError(*why);
  if (!(q > 0))
    throw NimbrelleError(
        QStringLiteral("公式在重现期P=%1年、降雨历时t=%2分钟的计算结果不大于0，得不出有效的暴雨强度").arg(G(P), G(t)));
  return q;
}

// Evaluates formula `i` of the city, its parameters in P or T first.
void EvaluateListed(const LoadedCity& city, int i, double P, double t, Intensity& r) {
  const TFormulaObject& chosen = city.formula(i);
  if (!MentionsPOrT(chosen.a1) && !MentionsPOrT(chosen.c) && !MentionsPOrT(chosen.a1c) && !MentionsPOrT(chosen.b) &&
      !MentionsPOrT(chosen.n)) {
    r.notation = city.notation(i);
    r.q = Evaluate(chosen, *r.notation, P, t);
    return;
  }
  CheckParameterTexts(chosen);
  TFormulaObject worked;
  worked.Formula_Type = chosen.Formula_Type;
  worked.a1 = chosen.a1;
  worked.c = chosen.c;
  worked.a1c = chosen.a1c;
  worked.b = chosen.b;
  worked.n = chosen.n;
  worked.A_title = chosen.A_title;
  worked.A_source = chosen.A_source;
  worked.A_Area = chosen.A_Area;
  worked.A_condition = chosen.A_condition;
  r.worked = worked;
  struct Parameter {
    QString TFormulaObject::*field;
    const char16_t* label;
  };
  static const Parameter parameters[] = {
      {&TFormulaObject::a1, u"      167A = "}, {&TFormulaObject::c, u"      c = "},
      {&TFormulaObject::a1c, u"      Ac = "},  {&TFormulaObject::b, u"      b = "},
      {&TFormulaObject::n, u"      n = "},
  };
  for (const Parameter& p : parameters) {
    QString& text = r.worked.value().*p.field;
    const QString trimmed = TrimBlanks(text);
    if (trimmed.isEmpty()) continue;
    if (p.field == &TFormulaObject::c && trimmed == QStringLiteral("0")) continue;
    const QString value = EvaluateParameter(text, P, t);
    r.parameters.push_back({QString::fromUtf16(p.label), text, value});
    text = value;
  }
  NotationTexts notation = BuildNotation(*r.worked);
  r.worked->A_显示公式 = notation.display;
  r.worked->A_计算公式 = notation.calculation;
  r.notation = std::move(notation);
  r.q = Evaluate(*r.worked, *r.notation, P, t);
}

// The parts of a condition that bound `variable` over a range (a point, P=2,
// marks a formula to interpolate from and bounds nothing).
std::vector<ConditionPart> RangeParts(const std::vector<ConditionPart>& parts, ConditionPart::Variable variable) {
  std::vector<ConditionPart> range;
  for (const ConditionPart& part : parts)
    if (part.variable == variable && part.op != ConditionPart::Equal) range.push_back(part);
  return range;
}

// True when the value of `variable` lies outside every range the city's
// formulas (but `except`) state for it; false when none states one. A
// formula that cannot be read states nothing here: it stops the choice
// where the choice reaches it.
bool OutsideStatedRange(const LoadedCity& city, ConditionPart::Variable variable, double P, double t, int except = -1) {
  bool stated = false;
  for (int i = 0; i < city.count(); ++i) {
    const LoadedCity::Conditions& conditions = city.conditions(i);
    if (i == except || !conditions.malformed.isEmpty()) continue;
    const std::vector<ConditionPart> range = RangeParts(conditions.parts, variable);
    if (range.empty()) continue;
    if (ConditionsHold(range, P, t)) return false;
    stated = true;
  }
  return stated;
}

// The first formula whose conditions hold, or -1. Every formula looked at is
// read, so a malformed one stops the choice even when an earlier part of it
// already fails.
//
// A formula whose conditions bound t but not P (广州's total formulas) stands
// in only inside the return periods the city's other formulas were published
// for: outside them nothing was published. A formula without any condition
// (a custom one) applies wherever it is reached.
int FirstApplicable(const LoadedCity& city, double P, double t) {
  for (int i = 0; i < city.count(); ++i) {
    const LoadedCity::Conditions& conditions = city.conditions(i);
    if (!conditions.malformed.isEmpty()) throw NimbrelleError(conditions.malformed);
    if (!ConditionsHold(conditions.parts, P, t)) continue;
    const bool standsIn = !conditions.parts.empty() && RangeParts(conditions.parts, ConditionPart::P).empty();
    if (!standsIn || !OutsideStatedRange(city, ConditionPart::P, P, t, i)) return i;
  }
  return -1;
}

// The formula whose conditions hold; false when none does.
bool ByCondition(const LoadedCity& city, double P, double t, Intensity& r) {
  const int i = FirstApplicable(city, P, t);
  if (i < 0) return false;
  r.path = IntensityPath::Condition;
  r.formulaIndex = i;
  EvaluateListed(city, i, P, t, r);
  return true;
}

TFormulaObject Interpolate(const TFormulaObject& lo, const TFormulaObject& hi, double P) {
  const double x1 = ReturnPeriodOf(lo);
  const double x2 = ReturnPeriodOf(hi);
  TFormulaObject w;
  w.a1 = InterpolateValue(ReadParameter(lo.a1, u"A"), ReadParameter(hi.a1, u"A"), P, x1, x2);
  w.b = InterpolateValue(ReadParameter(lo.b, u"b"), ReadParameter(hi.b, u"b"), P, x1, x2);
  w.n = InterpolateValue(ReadParameter(lo.n, u"n"), ReadParameter(hi.n, u"n"), P, x1, x2);
  w.Formula_Type = lo.Formula_Type;
  w.c = lo.c;
  w.a1c = lo.a1c;
  w.A_source = lo.A_source;
  w.A_Area = lo.A_Area;
  w.A_title = QStringLiteral("P=") + G(P);
  w.A_condition = w.A_title;
  return w;
}

// False when the city has no formula at P and t.
bool ByInterpolation(const LoadedCity& city, double P, double t, Intensity& r) {
  if (ByCondition(city, P, t, r)) return true;
  // The formulas end where their durations do (single-return-period formulas
  // at 180 min): beyond, an interpolated one would stretch them as well.
  if (OutsideStatedRange(city, ConditionPart::T, P, t)) return false;
  const int count = city.count();
  if (count < 2)
    throw NimbrelleError(QStringLiteral("本城市只有%1个公式，至少需要两个不同重现期的公式才能插值").arg(count));
  r.path = IntensityPath::Interpolated;
  const auto period = [&](int i) { return ReturnPeriodOf(city.formula(i)); };
  for (int i = 0; i + 1 < count && !r.worked; ++i) {
    if (period(i) < P && P < period(i + 1)) r.worked = Interpolate(city.formula(i), city.formula(i + 1), P);
  }
  if (!r.worked) {
    // Beyond the listed return periods the line through the outermost pair
    // is extended.
    if (P < period(0)) r.worked = Interpolate(city.formula(0), city.formula(1), P);
    if (P > period(count - 1)) r.worked = Interpolate(city.formula(count - 2), city.formula(count - 1), P);
    if (r.worked)
      r.warnings << QStringLiteral(
                        "注意：重现期P=%1年超出所列公式的重现期范围（%2～%3年），公式参数按外推计算，计算结果仅供参考")
                        .arg(G(P), G(period(0)), G(period(count - 1)));
  }
  if (!r.worked)
    throw NimbrelleError(
        QStringLiteral("重现期P=%1没有可用于插值的相邻公式（公式的重现期应按从小到大排列）").arg(G(P)));
  NotationTexts notation = BuildNotation(*r.worked);
  r.worked->A_显示公式 = notation.display;
  r.worked->A_计算公式 = notation.calculation;
  r.notation = std::move(notation);
  r.q = Evaluate(*r.worked, *r.notation, P, t);
  return true;
}

// The table's value for whole P and t; false when the table has none.
bool ByTable(const LoadedCity& city, double P, double t, Intensity& r) {
  int repeatYear = 0;
  int stormTime = 0;
  if (!LookupKey(P, repeatYear) || !LookupKey(t, stormTime)) return false;
  const LookupTable::Cell* cell = city.table().find(repeatYear, stormTime);
  if (!cell) return false;
  if (!cell->typeError.isEmpty()) throw NimbrelleError(cell->typeError);
  // An empty cell is no intensity; reading it as 0 would report q = 0.
  if (IsBlank(cell->storm))
    throw NimbrelleError(QStringLiteral("数据库中%1-%2的查表数据为空").arg(city.province(), city.city()));
  if (!cell->valueError.isEmpty()) throw NimbrelleError(cell->valueError);
  const double q = CalcText::ToLsHa(cell->value, cell->type);
  if (!std::isfinite(q))
    throw NimbrelleError(QStringLiteral("数据库中%1-%2的查表数据不是有效的数值").arg(city.province(), city.city()));
  if (!(q > 0))
    throw NimbrelleError(QStringLiteral("数据库中%1-%2的查表数据不大于0").arg(city.province(), city.city()));
  r.path = IntensityPath::TableCell;
  r.q = q;
  // The source and area of a table value are the city's first formula's.
  r.formulaIndex = city.isEmpty() ? -1 : 0;
  return true;
}

// One line when P or t lies outside the stated range of the formula chosen
// by the user: the value is given, as the user asked for it, with the remark.
std::optional<QString> OutsideRangeWarning(const TFormulaObject& f, const LoadedCity::Conditions& conditions, double P,
                                           double t) {
  if (!conditions.malformed.isEmpty() || conditions.parts.empty()) return std::nullopt;
  bool pOutside = false;
  bool tOutside = false;
  for (const ConditionPart& part : conditions.parts) {
    if (ConditionsHold({part}, P, t)) continue;
    (part.variable == ConditionPart::P ? pOutside : tOutside) = true;
  }
  if (!pOutside && !tOutside) return std::nullopt;
  const QString p = QStringLiteral("重现期P=%1年").arg(G(P));
  const QString d = QStringLiteral("降雨历时t=%1分钟").arg(G(t));
  const QString what = pOutside && tOutside ? p + u'、' + d : pOutside ? p : d;
  QString range = f.A_condition;
  range.replace(u'|', u'，');
  return QStringLiteral("注意：%1超出本公式的适用范围（%2），计算结果仅供参考").arg(what, range);
}

}  // namespace

Intensity IntensityOf(const LoadedCity& city, int formulaIndex, double P, double t) {
  Intensity r;
  for (const auto& [which, value] : {std::pair{Input::RepeatYear, P}, std::pair{Input::StormTime, t}}) {
    if (auto failure = CheckInput(which, value, city.city())) {
      r.failure = *failure;
      return r;
    }
  }
  try {
    switch (city.calcType()) {
      case CalcType::ChosenFormula:
        if (formulaIndex < 0 || formulaIndex >= city.count())
          throw NimbrelleError(QStringLiteral("没有选定要计算的公式"));
        r.path = IntensityPath::ChosenFormula;
        r.formulaIndex = formulaIndex;
        r.notation = city.notation(formulaIndex);
        r.q = Evaluate(city.formula(formulaIndex), *r.notation, P, t);
        if (auto warning = OutsideRangeWarning(city.formula(formulaIndex), city.conditions(formulaIndex), P, t))
          r.warnings << *warning;
        break;
      case CalcType::Interpolation:
        if (!ByInterpolation(city, P, t, r))
          r.failure = {CalcFailure::NoFormula, Input::RepeatYear, QStringLiteral("没有对应的公式")};
        break;
      case CalcType::Condition:
      case CalcType::ConditionPeriodList:
        if (!ByCondition(city, P, t, r))
          r.failure = {CalcFailure::NoFormula, Input::RepeatYear, QStringLiteral("没有对应的公式")};
        break;
      case CalcType::LookupTable:
        if (!ByTable(city, P, t, r) && !ByCondition(city, P, t, r))
          r.failure = {CalcFailure::NoFormula, Input::RepeatYear, QStringLiteral("没有对应的公式")};
        break;
      case CalcType::Unknown: r.failure = {CalcFailure::NotCalculated, Input::RepeatYear, QString()}; break;
    }
  } catch (const NimbrelleError& e) {
    r.failure = CalcFailure::Failed(e.message());
  }
  return r;
}

Intensity IntensityOf(const TFormulaObject& formula, double P, double t) {
  return IntensityOf(LoadedCity(QString(), QString(), {formula}), 0, P, t);
}
