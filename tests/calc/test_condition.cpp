// Choosing the formula whose applicability conditions hold.
#include "CalcHarness.h"
#include "base/NimbrelleError.h"
#include "calc/ConditionSelection.h"

using namespace CalcTest;

namespace {
// A city calculated by conditions (calc_type 2) with the given formulas.
struct ConditionCity : Harness {
  explicit ConditionCity(const QStringList& conditions, int calcType = 2)
      : Harness({AutocityRow(1, "测试省", "测试市", calcType)}) {
    int i = 0;
    for (const QString& condition : conditions) {
      TFormulaObject f = Formula(4369, QString::number(1000 + 100 * i), "0.8", "", "10", "0.7", condition,
                                 QStringLiteral("标题%1").arg(i));
      add(f);
      ++i;
    }
    addResultSlot();
  }
};
}  // namespace

TEST(ConditionSelection, FirstFormulaWhoseConditionsHoldIsChosen) {
  struct Row {
    QStringList conditions;
    QString p, t;
    int chosen;  // -1: none
  } rows[] = {
      {{"P≤10", "P>10"}, "10", "10", 0},
      {{"P≤10", "P>10"}, "10.5", "10", 1},
      {{"p≤10", "p>10"}, "10", "10", 0},
      {{"P=2", "P=5"}, "2", "10", 0},
      {{"P=2", "P=5"}, "2.0", "10", 0},
      {{"P=2", "P=5"}, "2.01", "10", -1},
      {{"P≤10|T≤120", "P>10"}, "5", "150", -1},
      {{"P≤10|T≤120", "P>10"}, "5", "120", 0},
      {{"P<5", "P≥5|t<60", "T≥60"}, "5", "60", 2},
      {{"", "P≤10"}, "5", "10", 0},       // no conditions: always applies
      {{"P>10", ""}, "5", "10", 1},       // listed last it catches the rest
      {{"P≤10", "P≤100"}, "5", "10", 0},  // later, narrower or not, is not looked at
  };
  for (const Row& row : rows) {
    SCOPED_TRACE((row.conditions.join(" ; ") + " P=" + row.p + " t=" + row.t).toStdString());
    ConditionCity city(row.conditions);
    city.inputs(row.p, row.t);
    const CalcOutcome outcome = city.run();
    ASSERT_EQ(outcome.kind, CalcOutcome::Done) << outcome.message.toStdString();
    if (row.chosen >= 0) {
      EXPECT_EQ(city.view.formulaIndex, row.chosen);
      EXPECT_EQ(city.calc.CurrentFormula, city.calc.CityFormulas.at(row.chosen));
      EXPECT_EQ(city.view.panel.mode, PanelMode::Formula);
      EXPECT_EQ(city.view.formulaItems.last(), QStringLiteral("临时"));
      EXPECT_TRUE(city.view.report.startsWith(QStringLiteral("计算过程：\r\n暴雨强度公式：\r\n")));
      if (!row.conditions.at(row.chosen).isEmpty()) {
        EXPECT_TRUE(Lines(city.view.report).contains(QStringLiteral("      适用条件：标题%1").arg(row.chosen)));
      }
    } else {
      EXPECT_EQ(city.calc.CurrentFormula, nullptr);
      EXPECT_EQ(city.view.formulaIndex, city.view.formulaItems.size() - 1);
      EXPECT_EQ(city.view.formulaItems.last(), QStringLiteral("没有对应的公式"));
      EXPECT_EQ(city.view.panel.mode, PanelMode::Plain);
      EXPECT_EQ(city.view.panel.caption, QStringLiteral("没有对应的公式"));
      EXPECT_TRUE(city.view.report.isEmpty());
    }
  }
}

TEST(ConditionSelection, CalcTypeFourChoosesByConditionsToo) {
  ConditionCity city({"P=2", "P=5", "P=10"}, 4);
  city.inputs("5");
  EXPECT_EQ(city.run().kind, CalcOutcome::Done);
  EXPECT_EQ(city.view.formulaIndex, 1);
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
    ConditionCity city(row.conditions);
    city.inputs("5");
    const CalcOutcome outcome = city.run();
    EXPECT_EQ(outcome.kind, CalcOutcome::Failed);
    EXPECT_TRUE(outcome.message.contains(u'"' + row.quoted + u'"')) << outcome.message.toStdString();
    EXPECT_TRUE(city.view.report.isEmpty());
  }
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
