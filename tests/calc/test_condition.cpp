// Choosing the formula whose applicability conditions hold.
#include "CalcRows.h"
#include "base/NimbrelleError.h"
#include "calc/ConditionSelection.h"

using namespace CalcTest;

namespace {
// A city calculated by conditions with the given formulas.
LoadedCity ConditionCity(const QStringList& conditions, CalcType type = CalcType::Condition) {
  std::vector<TFormulaObject> formulas;
  int i = 0;
  for (const QString& condition : conditions) {
    formulas.push_back(Formula(4369, QString::number(1000 + 100 * i), "0.8", "", "10", "0.7", condition,
                               QStringLiteral("标题%1").arg(i)));
    ++i;
  }
  return City(std::move(formulas), type);
}
}  // namespace

TEST(ConditionSelection, FirstFormulaWhoseConditionsHoldIsChosen) {
  struct Row {
    QStringList conditions;
    double p, t;
    int chosen;  // -1: none
  } rows[] = {
      {{"P≤10", "P>10"}, 10, 10, 0},
      {{"P≤10", "P>10"}, 10.5, 10, 1},
      {{"p≤10", "p>10"}, 10, 10, 0},
      {{"P=2", "P=5"}, 2, 10, 0},
      {{"P=2", "P=5"}, 2.01, 10, -1},
      {{"P≤10|T≤120", "P>10"}, 5, 150, -1},
      {{"P≤10|T≤120", "P>10"}, 5, 120, 0},
      {{"P<5", "P≥5|t<60", "T≥60"}, 5, 60, 2},
      {{"", "P≤10"}, 5, 10, 0},       // no conditions: always applies
      {{"P>10", ""}, 5, 10, 1},       // listed last it catches the rest
      {{"P≤10", "P≤100"}, 5, 10, 0},  // later, narrower or not, is not looked at
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(
        (row.conditions.join(" ; ") + " P=" + QString::number(row.p) + " t=" + QString::number(row.t)).toStdString());
    for (CalcType type : {CalcType::Condition, CalcType::ConditionPeriodList}) {
      const LoadedCity city = ConditionCity(row.conditions, type);
      const CalcResult r = Calc(city, row.p, row.t);
      if (row.chosen >= 0) {
        ASSERT_TRUE(r.ok()) << r.failure.message.toStdString();
        EXPECT_EQ(r.intensity.path, IntensityPath::Condition);
        EXPECT_EQ(r.intensity.formulaIndex, row.chosen);
        EXPECT_EQ(r.intensity.formula(city), &city.formula(row.chosen));
        EXPECT_TRUE(r.report.startsWith(QStringLiteral("计算过程：\r\n暴雨强度公式：\r\n")));
        if (!row.conditions.at(row.chosen).isEmpty())
          EXPECT_TRUE(Lines(r).contains(QStringLiteral("      适用条件：标题%1").arg(row.chosen)));
      } else {
        EXPECT_EQ(r.failure.kind, CalcFailure::NoFormula);
        EXPECT_EQ(r.failure.message, QStringLiteral("没有对应的公式"));
        EXPECT_EQ(r.intensity.formula(city), nullptr);
        EXPECT_TRUE(r.report.isEmpty());
      }
    }
  }
}

TEST(ConditionSelection, MalformedPartStopsTheCalculationQuotingIt) {
  struct Row {
    QStringList conditions;
    QString quoted;  // must appear in the message
  } rows[] = {
      {{"P≤10|", "P>10"}, "P≤10|"},
      {{"P≤10||T<5", "P>10"}, "P≤10||T<5"},
      {{"P ≤10", "P>10"}, "P ≤10"},
      {{"P>=10", "P<10"}, "P>=10"},
      {{"P≤10 ", "P>10"}, "P≤10 "},
      {{"Q≤10", "P>10"}, "Q≤10"},
      {{"P≤", "P>10"}, "P≤"},
      // Read even though the part before it already fails.
      {{"P>100|T≤x", "P≤100"}, "T≤x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.conditions.join(" ; ").toStdString());
    const CalcResult r = Calc(ConditionCity(row.conditions), 5);
    EXPECT_EQ(r.failure.kind, CalcFailure::Error);
    EXPECT_TRUE(r.failure.message.contains(u'"' + row.quoted + u'"')) << r.failure.message.toStdString();
    EXPECT_TRUE(r.report.isEmpty());
  }
  // A malformed condition of a formula after the one that applies is not read.
  EXPECT_TRUE(Calc(ConditionCity({"P≤10", "P>=10"}), 5).ok());
  // An ordinary city never reads its conditions.
  EXPECT_TRUE(Calc(ConditionCity({"P>=10"}, CalcType::ChosenFormula), 5).ok());
}

TEST(ConditionSelection, PartsAreReadExactly) {
  const auto parts = ParseConditions(QStringLiteral("p≥2.5|t<120|P=-1"));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].variable, ConditionPart::P);
  EXPECT_EQ(parts[0].op, ConditionPart::GreaterEqual);
  EXPECT_EQ(parts[0].value, 2.5);
  EXPECT_EQ(parts[1].variable, ConditionPart::T);
  EXPECT_EQ(parts[1].op, ConditionPart::Less);
  EXPECT_EQ(parts[1].value, 120);
  EXPECT_EQ(parts[2].value, -1);
  EXPECT_TRUE(ParseConditions(QString()).empty());
  EXPECT_THROW(ParseConditions(QStringLiteral("P≤10|")), NimbrelleError);
}
