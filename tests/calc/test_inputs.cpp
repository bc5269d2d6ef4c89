// The driver: input checks, the choice of path and its error trap.
#include "CalcHarness.h"

using namespace CalcTest;

TEST(CalcInputs, BadInputIsRejectedWithItsNameAndStopsTheRun) {
  struct Row {
    QString city;
    std::array<QString, 5> inputs;
    Input input;
    QString message;
  } rows[] = {
      {"测试市", {"", "10", "1", "500", "0.65"}, Input::RepeatYear, "出错：[重现期P]数值有误，请检查！"},
      {"测试市", {"0", "10", "1", "500", "0.65"}, Input::RepeatYear, "出错：[重现期P]数值有误，请检查！"},
      {"测试市", {"2a", "10", "1", "500", "0.65"}, Input::RepeatYear, "出错：[重现期P]数值有误，请检查！"},
      {"测试市", {"1.2.3", "10", "1", "500", "0.65"}, Input::RepeatYear, "出错：[重现期P]数值有误，请检查！"},
      {"成都", {"0.5", "10", "1", "500", "0.65"}, Input::RepeatYear, "出错：[重现期P]数值有误，请检查！"},
      {"广汉", {"0.99", "10", "1", "500", "0.65"}, Input::RepeatYear, "出错：[重现期P]数值有误，请检查！"},
      {"测试市", {"2", "", "1", "500", "0.65"}, Input::StormTime, "出错：[降雨历时t]数值有误，请检查！"},
      {"测试市", {"2", "10", "k", "500", "0.65"}, Input::FlowK, "出错：[流量校正系数k]数值有误，请检查！"},
      {"测试市", {"2", "10", "1", "5,00", "0.65"}, Input::FlowArea, "出错：[汇水面积F]数值有误，请检查！"},
      {"测试市", {"2", "10", "1", "500", "0.6.5"}, Input::RunoffCoefficient, "出错：[综合径流系数ψ]数值有误，请检查！"},
      // Zero or negative factors of the flow would give no Q or a negative one.
      {"测试市", {"2", "10", "0", "500", "0.65"}, Input::FlowK, "出错：[流量校正系数k]必须大于0，请检查！"},
      {"测试市", {"2", "10", "-1", "500", "0.65"}, Input::FlowK, "出错：[流量校正系数k]必须大于0，请检查！"},
      {"测试市", {"2", "10", "1", "0", "0.65"}, Input::FlowArea, "出错：[汇水面积F]必须大于0，请检查！"},
      {"测试市", {"2", "10", "1", "-500", "0.65"}, Input::FlowArea, "出错：[汇水面积F]必须大于0，请检查！"},
      {"测试市", {"2", "10", "1", "500", "0"}, Input::RunoffCoefficient, "出错：[综合径流系数ψ]必须大于0，请检查！"},
      {"测试市",
       {"2", "10", "1", "500", "-0.65"},
       Input::RunoffCoefficient,
       "出错：[综合径流系数ψ]必须大于0，请检查！"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.city.toStdString() + " " + row.message.toStdString() + " P=" + row.inputs[0].toStdString());
    Harness h({}, QStringLiteral("四川"), row.city);
    h.add(Example());
    h.view.report = QStringLiteral("old report");
    h.view.inputs = row.inputs;
    const CalcOutcome outcome = h.run();
    EXPECT_EQ(outcome.kind, CalcOutcome::InputRejected);
    EXPECT_EQ(outcome.input, row.input);
    EXPECT_EQ(outcome.message, row.message);
    EXPECT_TRUE(h.view.report.isEmpty());
  }
}

TEST(CalcInputs, InputsBeforeTheFailingOneAreStoredThoseAfterItAreNot) {
  Harness h;
  h.add(Example());
  h.calc.InputData.A_汇水面积 = 77;
  h.calc.InputData.A_综合径流系数 = 0.3;
  h.view.inputs = {"3", "15", "x", "900", "0.9"};
  EXPECT_EQ(h.run().kind, CalcOutcome::InputRejected);
  EXPECT_EQ(h.calc.InputData.A_重现期, 3);
  EXPECT_EQ(h.calc.InputData.A_降雨历时, 15);
  EXPECT_EQ(h.calc.InputData.A_汇水面积, 77);
  EXPECT_EQ(h.calc.InputData.A_综合径流系数, 0.3);
}

TEST(CalcInputs, BoundaryValuesThatPass) {
  // P of 1 in 成都 (lg 1 is 0), zero duration, the smallest positive
  // coefficients and area.
  Harness h({}, QStringLiteral("四川"), QStringLiteral("成都"));
  h.add(Example());
  h.inputs("1", "0", "0.01", "0.01", "0.01");
  EXPECT_EQ(h.run().kind, CalcOutcome::Done);
  Harness other;
  other.add(Example());
  other.inputs("0.5");
  EXPECT_EQ(other.run().kind, CalcOutcome::Done);
  EXPECT_EQ(other.calc.InputData.Province, QStringLiteral("测试省"));
  EXPECT_EQ(other.calc.InputData.City, QStringLiteral("测试市"));
}

TEST(CalcInputs, UnknownCalcTypeCalculatesNothingAndSaysNothing) {
  for (int calcType : {0, 5}) {
    SCOPED_TRACE(calcType);
    Harness h({AutocityRow(1, "测试省", "测试市", calcType)});
    h.add(Example());
    h.addResultSlot();
    h.inputs("2");
    h.view.report = QStringLiteral("old");
    const CalcOutcome outcome = h.run();
    EXPECT_EQ(outcome.kind, CalcOutcome::Done);
    EXPECT_TRUE(outcome.message.isEmpty());
    EXPECT_TRUE(h.view.report.isEmpty());
    EXPECT_EQ(h.view.panel.mode, PanelMode::Formula);
  }
}

TEST(CalcInputs, ChosenFormulaIsTheSelectedItem) {
  Harness h;
  h.add(Example());
  h.add(Formula(4369, "1800", "0", "", "10", "0.7"));
  h.view.formulaIndex = 1;
  h.inputs("2");
  const QStringList lines = Lines(h.report());
  EXPECT_EQ(lines.at(2), QStringLiteral("      q=1800/(t+10)^0.7 (L/s.ha)"));
  EXPECT_EQ(h.calc.CurrentFormula, h.calc.CityFormulas.at(1));
}

TEST(CalcInputs, MissingSelectionFailsWithAMessageInsteadOfCrashing) {
  Harness h;
  h.add(Example());
  h.inputs("2");
  for (int index : {-1, 1, 99}) {
    SCOPED_TRACE(index);
    h.view.formulaIndex = index;
    const CalcOutcome outcome = h.run();
    EXPECT_EQ(outcome.kind, CalcOutcome::Failed);
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_TRUE(h.view.report.isEmpty());
  }
  h.view.formulaIndex = 0;
  h.view.cityIndex = -1;
  EXPECT_EQ(h.run().kind, CalcOutcome::Failed);
}

TEST(CalcInputs, PlainModeFromAnEarlierRunIsResetToFormulaMode) {
  Harness h;
  h.add(Example());
  h.view.panel.mode = PanelMode::Plain;
  h.view.panel.caption = QStringLiteral("没有对应的公式");
  h.inputs("2");
  h.report();
  EXPECT_EQ(h.view.panel.mode, PanelMode::Formula);
  EXPECT_TRUE(h.view.panel.caption.isEmpty());
}

TEST(CalcInputs, HowACityIsCalculatedFollowsANewConnection) {
  Harness h;
  h.add(Example());
  h.addResultSlot();
  h.inputs("2");
  EXPECT_TRUE(h.report().contains(QStringLiteral("暴雨强度公式：")));
  // Another database in which the same city has an unknown method.
  const QString other = h.dir.path() + QStringLiteral("/other.db");
  TestSupport::MakeDatabase(
      other, TestSupport::Schema() + TestSupport::Options() + QStringList{AutocityRow(1, "测试省", "测试市", 9)});
  h.db.setConnectionSettings(FormulaDatabase::standardSettings(other, TestSupport::FixturePassword()));
  h.db.open();
  EXPECT_EQ(h.run().kind, CalcOutcome::Done);
  EXPECT_TRUE(h.view.report.isEmpty());
}
