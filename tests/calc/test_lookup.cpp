// Intensities read from a city's table, and the fall-back to its formulas.
#include "CalcRows.h"
#include "calc/LookupTable.h"

#include <limits>

using namespace CalcTest;

namespace {
// A table city with the given cells (P, t, type, value) and one formula for
// P≤5 (or the condition given).
LoadedCity LookupCity(const std::vector<std::tuple<int, int, int, QString>>& cells,
                      const QString& condition = QStringLiteral("P≤5")) {
  LookupTable table;
  for (const auto& [p, t, type, value] : cells) table.add(p, t, Cell(type, value));
  TFormulaObject first = Example();
  first.A_condition = condition;
  first.A_title = QStringLiteral("P不超过5年");
  first.A_source = QStringLiteral("本市暴雨强度公式");
  first.A_Area = QStringLiteral("市区");
  return City({first}, CalcType::LookupTable, table);
}
}  // namespace

TEST(LookupTable, FoundValueIsReportedWithTheEnteredValues) {
  const LoadedCity city = LookupCity({{2, 10, 17, "300"}, {3, 10, 17, "999"}});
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
  const CalcResult r = Calc(city, 2, 10);
  EXPECT_EQ(r.report, expected);
  EXPECT_EQ(r.intensity.path, IntensityPath::TableCell);
  // The city's first formula names the source; no formula is shown.
  EXPECT_EQ(r.intensity.formula(city), &city.formula(0));
  EXPECT_FALSE(r.intensity.notation.has_value());
}

TEST(LookupTable, PAndTBetweenTableKeysUseTheFormulasNotTheCellBelow) {
  // The table holds whole P and t only: a value between keys is not in it,
  // and the cell below (P 2, t 10) would report an intensity for other inputs.
  const LoadedCity city = LookupCity({{2, 10, 17, "300"}, {3, 11, 17, "999"}});
  const struct {
    double p;
    double t;
    const char* pText;
    const char* tText;
  } between[] = {
      {2.99, 10.99, "2.99", "10.99"}, {2.5, 10, "2.5", "10"}, {2, 10.5, "2", "10.5"}, {2.000001, 10, "2.000001", "10"}};
  for (const auto& in : between) {
    SCOPED_TRACE(std::string(in.pText) + " " + in.tText);
    const CalcResult r = Calc(city, in.p, in.t);
    const QStringList lines = Lines(r);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(1),
              QStringLiteral("依据重现期P=%1年，降雨历时t=%2分钟进行数据库查询……").arg(in.pText, in.tText));
    EXPECT_EQ(lines.at(2), QStringLiteral("没有在数据库中查询到测试省-测试市对应暴雨强度,按公式计算"));
    EXPECT_EQ(r.intensity.path, IntensityPath::Condition);
    EXPECT_NE(ReportedQ(r), 300);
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
    const QStringList lines = Lines(Calc(LookupCity({{2, 10, row.type, "1.5"}}), 2, 10));
    EXPECT_EQ(lines.at(2), QStringLiteral("在数据库中查询到测试省-测试市暴雨强度：%1 (L/s.ha)").arg(row.found));
    EXPECT_TRUE(lines.contains(QStringLiteral("      暴雨强度q = %1(L/S.ha)").arg(row.rounded)));
  }
}

TEST(LookupTable, MissingValueFallsBackToTheFormulaWhoseConditionsHold) {
  const LoadedCity city = LookupCity({{3, 10, 17, "300"}});
  const CalcResult r = Calc(city, 2, 10);
  const QStringList lines = Lines(r);
  ASSERT_GE(lines.size(), 8);
  EXPECT_EQ(lines.at(1), QStringLiteral("依据重现期P=2年，降雨历时t=10分钟进行数据库查询……"));
  EXPECT_EQ(lines.at(2), QStringLiteral("没有在数据库中查询到测试省-测试市对应暴雨强度,按公式计算"));
  EXPECT_EQ(lines.at(3), QStringLiteral("暴雨强度公式："));
  EXPECT_EQ(lines.at(4), QStringLiteral("      q=2011(1+0.811lgP)/(t+8)^0.711 (L/s.ha)"));
  EXPECT_EQ(lines.at(5), QStringLiteral("      公式出处：本市暴雨强度公式"));
  EXPECT_EQ(lines.at(7), QStringLiteral("      适用条件：P不超过5年"));
  EXPECT_NEAR(ReportedQ(r), 320.465, 1e-9);
  EXPECT_EQ(r.intensity.formulaIndex, 0);
}

TEST(LookupTable, NeitherTableNorFormulaIsNoFormula) {
  const CalcResult r = Calc(LookupCity({}, QStringLiteral("P≤1")), 2, 10);
  EXPECT_EQ(r.failure.kind, CalcFailure::NoFormula);
  EXPECT_TRUE(r.report.isEmpty());
  EXPECT_EQ(r.intensity.formulaIndex, -1);
}

TEST(LookupTable, CityWithoutFormulasStillReportsAFoundValue) {
  LookupTable table;
  table.add(2, 10, Cell(17, "300"));
  const LoadedCity city = City({}, CalcType::LookupTable, table);
  const CalcResult r = Calc(city, 2, 10);
  EXPECT_EQ(Lines(r).at(3), QStringLiteral("其中："));
  EXPECT_EQ(r.intensity.formula(city), nullptr);
}

TEST(LookupTable, ValuesTooLargeForAKeyUseTheFormulas) {
  const CalcResult r = Calc(LookupCity({{2, 10, 17, "300"}}, QString()), 2, 1e20);
  EXPECT_TRUE(r.ok()) << r.failure.message.toStdString();
  EXPECT_TRUE(Lines(r).contains(QStringLiteral("没有在数据库中查询到测试省-测试市对应暴雨强度,按公式计算")));

  int key = 0;
  EXPECT_TRUE(LookupKey(2.0, key));
  EXPECT_EQ(key, 2);
  EXPECT_TRUE(LookupKey(2147483647.0, key));
  EXPECT_EQ(key, 2147483647);
  for (double v : {2.9, 2147483647.5, 1e20, 2147483648.0, -1e20, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(LookupKey(v, key)) << v;
}

TEST(LookupTable, CellThatCannotBeReadIsAnErrorOfItsCalculation) {
  // An empty cell is no intensity, not zero; a bad type or value fails the
  // calculation that meets it, not the city.
  LookupTable::Cell badType = Cell(17, "300");
  badType.typeError = QStringLiteral("\"x\" 不是有效的整数");
  LookupTable table;
  table.add(2, 10, Cell(17, ""));
  table.add(3, 10, badType);
  table.add(5, 10, Cell(17, "300"));
  TFormulaObject formula = Example();
  const LoadedCity city = City({formula}, CalcType::LookupTable, table);
  const CalcResult empty = Calc(city, 2, 10);
  EXPECT_EQ(empty.failure.kind, CalcFailure::Error);
  EXPECT_EQ(empty.failure.message, QStringLiteral("数据库中测试省-测试市的查表数据为空"));
  EXPECT_EQ(Calc(city, 3, 10).failure.message, badType.typeError);
  EXPECT_TRUE(Calc(city, 5, 10).ok());
  // The first cell given for a pair of keys is the one used.
  table.add(5, 10, Cell(17, "999"));
  EXPECT_EQ(Calc(City({formula}, CalcType::LookupTable, table), 5, 10).q(), 300);
}
