// The inputs: their texts read and checked, and the checks of calculate().
#include "CalcRows.h"

#include <limits>

using namespace CalcTest;

TEST(CalcInputs, BadInputIsRejectedWithItsNameAndStopsTheReading) {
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
      // The first failure in input order wins, a range failure before a later unreadable text.
      {"测试市", {"0", "x", "1", "500", "0.65"}, Input::RepeatYear, "出错：[重现期P]数值有误，请检查！"},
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
      // More runs off than falls: a coefficient above 1 is no runoff coefficient.
      {"测试市", {"2", "10", "1", "500", "1.01"}, Input::RunoffCoefficient, "出错：[综合径流系数ψ]不能大于1，请检查！"},
      {"测试市", {"2", "10", "1", "500", "65"}, Input::RunoffCoefficient, "出错：[综合径流系数ψ]不能大于1，请检查！"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.city.toStdString() + " " + row.message.toStdString() + " P=" + row.inputs[0].toStdString());
    const InputReading reading = ReadInputs(row.inputs, row.city);
    ASSERT_TRUE(reading.failure.has_value());
    EXPECT_EQ(reading.failure->kind, CalcFailure::InputRejected);
    EXPECT_EQ(reading.failure->input, row.input);
    EXPECT_EQ(reading.failure->message, row.message);
  }
}

TEST(CalcInputs, InputsBeforeTheFailingOneAreReadThoseAfterItAreNot) {
  const InputReading reading = ReadInputs({"3", "15", "x", "900", "0.9"}, QStringLiteral("测试市"), {1, 1, 1, 77, 0.3});
  EXPECT_EQ(reading.stored, 2);
  EXPECT_EQ(reading.values.P, 3);
  EXPECT_EQ(reading.values.t, 15);
  EXPECT_EQ(reading.values.F, 77);
  EXPECT_EQ(reading.values.psi, 0.3);
  // A number out of range is read all the same.
  EXPECT_EQ(ReadInputs({"2", "10", "0", "900", "0.9"}, QStringLiteral("测试市")).stored, 3);
}

TEST(CalcInputs, BoundaryValuesThatPass) {
  // P of 1 in 成都 (lg 1 is 0), zero duration, the smallest positive
  // coefficients and area; 0.5 elsewhere.
  EXPECT_FALSE(ReadInputs({"1", "0", "0.01", "0.01", "0.01"}, QStringLiteral("成都")).failure);
  EXPECT_FALSE(ReadInputs({"0.5", "10", "1", "500", "0.65"}, QStringLiteral("测试市")).failure);
  EXPECT_FALSE(ReadInputs({"2", "10", "1", "500", "1"}, QStringLiteral("测试市")).failure);
  const CalcResult r =
      Calc(City({Example()}, CalcType::ChosenFormula, {}, QStringLiteral("成都")), {1, 0, 0.01, 0.01, 0.01});
  EXPECT_TRUE(r.ok()) << r.failure.message.toStdString();
}

TEST(CalcInputs, CalculateChecksTheNumbersAsTheReadingDoes) {
  struct Row {
    CalcInputs in;
    QString city;
    Input input;
  } rows[] = {
      {{0, 10, 1, 500, 0.65}, "测试市", Input::RepeatYear},
      {{0.5, 10, 1, 500, 0.65}, "成都", Input::RepeatYear},
      {{2, std::numeric_limits<double>::infinity(), 1, 500, 0.65}, "测试市", Input::StormTime},
      {{2, 10, 0, 500, 0.65}, "测试市", Input::FlowK},
      {{2, 10, 1, -1, 0.65}, "测试市", Input::FlowArea},
      {{2, 10, 1, 500, 0}, "测试市", Input::RunoffCoefficient},
      {{2, 10, 1, 500, 1.5}, "测试市", Input::RunoffCoefficient},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.city.toStdString() + " " + std::to_string(int(row.input)));
    const CalcResult r = Calc(City({Example()}, CalcType::ChosenFormula, {}, row.city), row.in);
    EXPECT_EQ(r.failure.kind, CalcFailure::InputRejected);
    EXPECT_EQ(r.failure.input, row.input);
    EXPECT_TRUE(r.report.isEmpty());
  }
}

TEST(CalcInputs, UnknownCalcTypeCalculatesNothingAndSaysNothing) {
  const CalcResult r = Calc(City({Example()}, CalcType::Unknown), 2);
  EXPECT_EQ(r.failure.kind, CalcFailure::NotCalculated);
  EXPECT_TRUE(r.failure.message.isEmpty());
  EXPECT_TRUE(r.report.isEmpty());
  EXPECT_EQ(r.intensity.path, IntensityPath::None);
  EXPECT_EQ(CalcTypeOf(0), CalcType::Unknown);
  EXPECT_EQ(CalcTypeOf(5), CalcType::Unknown);
  EXPECT_EQ(CalcTypeOf(4), CalcType::ConditionPeriodList);
}

TEST(CalcInputs, ChosenFormulaIsTheOneAskedFor) {
  const LoadedCity city = City({Example(), Formula(4369, "1800", "0", "", "10", "0.7")});
  const QStringList lines = Lines(Calc(city, 2, 10, 1));
  EXPECT_EQ(lines.at(2), QStringLiteral("      q=1800/(t+10)^0.7 (L/s.ha)"));
  for (int index : {-1, 2, 99}) {
    SCOPED_TRACE(index);
    const CalcResult r = Calc(city, 2, 10, index);
    EXPECT_EQ(r.failure.kind, CalcFailure::Error);
    EXPECT_EQ(r.failure.message, QStringLiteral("没有选定要计算的公式"));
    EXPECT_TRUE(r.report.isEmpty());
  }
  CalcRequest noCity;
  EXPECT_EQ(calculate(noCity).failure.kind, CalcFailure::Error);
}
