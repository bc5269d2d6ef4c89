// Intensities read from a city's table, and the fall-back to its formulas.
#include "CalcHarness.h"
#include "calc/LookupTable.h"

#include <limits>

using namespace CalcTest;

namespace {
// A lookup city (calc_type 3, autocityid 7) with the given table rows and one
// formula for P≤5.
struct LookupCity : Harness {
  explicit LookupCity(const QStringList& table, const QString& condition = QStringLiteral("P≤5"))
      : Harness(QStringList{AutocityRow(7, "测试省", "测试市", 3), AutocityRow(8, "测试省", "别的市", 3)} + table) {
    TFormulaObject first = Example();
    first.A_condition = condition;
    first.A_title = QStringLiteral("P不超过5年");
    first.A_source = QStringLiteral("本市暴雨强度公式");
    first.A_Area = QStringLiteral("市区");
    add(first);
    addResultSlot();
  }
};
}  // namespace

TEST(LookupTable, FoundValueIsReportedWithTheEnteredValues) {
  LookupCity city(
      {SubstormRow(7, 2, 10, 17, "300"), SubstormRow(7, 3, 10, 17, "999"), SubstormRow(8, 2, 10, 17, "888")});
  city.inputs("2.0", "10");
  const QString expected = QStringLiteral(
                               "计算过程：\r\n"
                               "依据重现期P=2年，降雨历时t=10分钟进行数据库查询……\r\n"
                               "在数据库中查询到测试省-测试市暴雨强度：300 (L/s.ha)\r\n"
                               "数据出处：本市暴雨强度公式\r\n"
                               "适用地区：市区\r\n"
                               "其中：\r\n") +
                           QStringLiteral("      重现期         P = 2年") + QString(9, u' ') +
                           QStringLiteral("  降雨历时 t = 10分钟\r\n") + QStringLiteral("      流量校正系数k = 1") +
                           QString(14, u' ') +
                           QStringLiteral(
                               "汇水面积 F = 500m2 \r\n"
                               "      综合径流系数ψ = 0.65 \r\n"
                               "计算 ： \r\n"
                               "      暴雨强度q = 300(L/S.ha)\r\n"
                               "      雨水流量Q = K*ψ*q*F/10000\r\n"
                               "      =1*0.65*300*500/10000\r\n"
                               "      =9.75(L/s)\r\n");
  EXPECT_EQ(city.report(), expected);
  EXPECT_EQ(city.view.formulaItems.last(), QStringLiteral("直接查表"));
  EXPECT_EQ(city.view.formulaIndex, 1);
  EXPECT_EQ(city.view.panel.mode, PanelMode::Plain);
  EXPECT_EQ(city.view.panel.caption, QStringLiteral("q = 300 (L/s.ha)"));
}

TEST(LookupTable, PAndTBetweenTableKeysUseTheFormulasNotTheCellBelow) {
  // The table holds whole P and t only: a value between keys is not in it,
  // and the cell below (P 2, t 10) would report an intensity for other inputs.
  const struct {
    const char* p;
    const char* t;
  } between[] = {{"2.99", "10.99"}, {"2.5", "10"}, {"2", "10.5"}, {"2.000001", "10"}};
  for (const auto& in : between) {
    SCOPED_TRACE(std::string(in.p) + " " + in.t);
    LookupCity city({SubstormRow(7, 2, 10, 17, "300"), SubstormRow(7, 3, 11, 17, "999")});
    city.inputs(in.p, in.t);
    const QStringList lines = Lines(city.report());
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(1), QStringLiteral("依据重现期P=%1年，降雨历时t=%2分钟进行数据库查询……").arg(in.p, in.t));
    EXPECT_EQ(lines.at(2), QStringLiteral("没有在数据库中查询到测试省-测试市对应暴雨强度,按公式计算"));
    EXPECT_EQ(city.view.panel.mode, PanelMode::Formula);
    EXPECT_NE(ReportedQ(city.view.report), 300);
  }
}

TEST(LookupTable, TableUnitConvertsToLsHa) {
  struct Row {
    int type;
    QString found, rounded;
  } rows[] = {
      {34, "250", "250"},
      {50, "4.16666666666667", "4.167"},
      {17, "1.5", "1.5"},
      {0, "1.5", "1.5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    LookupCity city({SubstormRow(7, 2, 10, row.type, "1.5")});
    city.inputs("2", "10");
    const QStringList lines = Lines(city.report());
    EXPECT_EQ(lines.at(2), QStringLiteral("在数据库中查询到测试省-测试市暴雨强度：%1 (L/s.ha)").arg(row.found));
    EXPECT_TRUE(lines.contains(QStringLiteral("      暴雨强度q = %1(L/S.ha)").arg(row.rounded)));
    EXPECT_EQ(city.view.panel.caption, QStringLiteral("q = %1 (L/s.ha)").arg(row.found));
  }
}

TEST(LookupTable, MissingValueFallsBackToTheFormulaWhoseConditionsHold) {
  LookupCity city({SubstormRow(7, 3, 10, 17, "300")});
  city.inputs("2", "10");
  const QStringList lines = Lines(city.report());
  ASSERT_GE(lines.size(), 6);
  EXPECT_EQ(lines.at(1), QStringLiteral("依据重现期P=2年，降雨历时t=10分钟进行数据库查询……"));
  EXPECT_EQ(lines.at(2), QStringLiteral("没有在数据库中查询到测试省-测试市对应暴雨强度,按公式计算"));
  EXPECT_EQ(lines.at(3), QStringLiteral("暴雨强度公式："));
  EXPECT_EQ(lines.at(4), QStringLiteral("      q=2011(1+0.811lgP)/(t+8)^0.711 (L/s.ha)"));
  EXPECT_EQ(lines.at(5), QStringLiteral("      公式出处：本市暴雨强度公式"));
  EXPECT_EQ(lines.at(7), QStringLiteral("      适用条件：P不超过5年"));
  EXPECT_NEAR(ReportedQ(city.view.report), 320.465, 1e-9);
  EXPECT_EQ(city.view.formulaIndex, 0);
  EXPECT_EQ(city.view.formulaItems.last(), QStringLiteral("临时"));
  EXPECT_EQ(city.view.panel.mode, PanelMode::Formula);
}

TEST(LookupTable, NeitherTableNorFormulaShowsNoFormulaState) {
  LookupCity city({}, QStringLiteral("P≤1"));
  city.inputs("2", "10");
  const CalcOutcome outcome = city.run();
  EXPECT_EQ(outcome.kind, CalcOutcome::Done);
  EXPECT_TRUE(city.view.report.isEmpty());
  EXPECT_EQ(city.view.formulaItems.last(), QStringLiteral("没有对应的公式"));
  EXPECT_EQ(city.view.panel.mode, PanelMode::Plain);
  EXPECT_EQ(city.view.panel.caption, QStringLiteral("没有对应的公式"));
  EXPECT_EQ(city.calc.CurrentFormula, nullptr);
}

TEST(LookupTable, CityWithoutFormulasStillReportsAFoundValue) {
  Harness h({AutocityRow(7, "测试省", "测试市", 3), SubstormRow(7, 2, 10, 17, "300")});
  h.addResultSlot();
  h.inputs("2", "10");
  const QStringList lines = Lines(h.report());
  EXPECT_EQ(lines.at(3), QStringLiteral("其中："));
  EXPECT_EQ(h.view.formulaItems, QStringList{QStringLiteral("直接查表")});
}

TEST(LookupTable, ValuesTooLargeForAKeyUseTheFormulas) {
  LookupCity city({SubstormRow(7, 2, 10, 17, "300")}, QString());
  city.inputs("2", "100000000000000000000");
  const CalcOutcome outcome = city.run();
  EXPECT_EQ(outcome.kind, CalcOutcome::Done) << outcome.message.toStdString();
  EXPECT_TRUE(
      Lines(city.view.report).contains(QStringLiteral("没有在数据库中查询到测试省-测试市对应暴雨强度,按公式计算")));

  int key = 0;
  EXPECT_TRUE(LookupKey(2.0, key));
  EXPECT_EQ(key, 2);
  EXPECT_TRUE(LookupKey(2147483647.0, key));
  EXPECT_EQ(key, 2147483647);
  for (double v : {2.9, 2147483647.5, 1e20, 2147483648.0, -1e20, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(LookupKey(v, key)) << v;
}

TEST(LookupTable, EmptyTableCellIsAnErrorNotZero) {
  LookupCity city({SubstormRow(7, 2, 10, 17, "NULL")});
  city.inputs("2", "10");
  const CalcOutcome outcome = city.run();
  EXPECT_EQ(outcome.kind, CalcOutcome::Failed);
  EXPECT_TRUE(city.view.report.isEmpty());
}
