// Interval parameters and formulas interpolated between return periods.
#include "CalcHarness.h"
#include "base/NimbrelleError.h"
#include "calc/Interpolation.h"

#include <cmath>

using namespace CalcTest;

namespace {
// A city calculated by interpolation (calc_type 1) with formulas for P=2 and P=5.
struct InterpolationCity : Harness {
  InterpolationCity() : Harness({AutocityRow(1, "测试省", "测试市", 1)}) {
    TFormulaObject lo = Formula(4369, "1000", "0.5", "", "10", "0.7", "P=2", "P=2");
    lo.A_source = QStringLiteral("低处出处");
    TFormulaObject hi = Formula(4369, "1500", "0.9", "", "13", "0.8", "P=5", "P=5");
    hi.A_source = QStringLiteral("高处出处");
    add(lo);
    add(hi);
    addResultSlot();
  }
};
}  // namespace

TEST(Interpolation, FormulaBetweenAndBeyondTheNeighbours) {
  struct Row {
    QString p;
    QString a1, b, n;
  } rows[] = {
      {"3", "1166.66667", "11", "0.73333"},
      {"1", "833.33333", "9", "0.66667"},     // below the first: from the first two
      {"10", "2333.33333", "18", "0.96667"},  // above the last: from the last two
      {"2.5", "1083.33333", "10.5", "0.71667"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.p.toStdString());
    InterpolationCity city;
    city.inputs(row.p);
    const QString report = city.report();
    const TFormulaObject& w = city.calc.WorkFormula;
    EXPECT_EQ(city.calc.CurrentFormula, &w);
    EXPECT_EQ(w.a1, row.a1);
    EXPECT_EQ(w.b, row.b);
    EXPECT_EQ(w.n, row.n);
    EXPECT_EQ(w.c, QStringLiteral("0.5"));  // the lower neighbour's, never interpolated
    EXPECT_EQ(w.A_source, QStringLiteral("低处出处"));
    EXPECT_EQ(w.A_title, QStringLiteral("P=") + row.p);
    EXPECT_EQ(w.A_condition, QStringLiteral("P=") + row.p);
    EXPECT_EQ(city.view.formulaItems.last(), QStringLiteral("插值法公式 P=") + row.p);
    EXPECT_EQ(city.view.formulaIndex, 2);
    const QStringList lines = Lines(report);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(1), QStringLiteral("公式重现期没有符合要求的，用插值法确定公式"));
    EXPECT_EQ(lines.at(2), QStringLiteral("暴雨强度公式："));
    EXPECT_TRUE(lines.contains(QStringLiteral("      适用条件：P=") + row.p));
    // q of the interpolated parameters as written.
    const double p = row.p.toDouble();
    const double q = row.a1.toDouble() * (1 + 0.5 * std::log10(p)) / std::pow(10 + row.b.toDouble(), row.n.toDouble());
    EXPECT_NEAR(ReportedQ(report), q, 0.0006);
  }
}

TEST(Interpolation, ListedReturnPeriodUsesItsFormulaUnchanged) {
  InterpolationCity city;
  city.inputs("5");
  const QStringList lines = Lines(city.report());
  EXPECT_EQ(city.calc.CurrentFormula, city.calc.CityFormulas.at(1));
  EXPECT_EQ(city.view.formulaIndex, 1);
  EXPECT_EQ(city.view.formulaItems.last(), QStringLiteral("临时"));
  EXPECT_FALSE(lines.contains(QStringLiteral("公式重现期没有符合要求的，用插值法确定公式")));
  EXPECT_EQ(lines.at(2), QStringLiteral("      q=1500(1+0.9lgP)/(t+13)^0.8 (L/s.ha)"));
}

TEST(Interpolation, NoFormulaCanBeBuiltFailsWithAReason) {
  struct Row {
    QStringList conditions;
    QString p;
  } rows[] = {
      {{"P=2"}, "3"},         // a single formula
      {{}, "3"},              // none at all
      {{"T=2", "P=5"}, "2"},  // P at a listed period whose conditions fail: no neighbours
      {{"P=2", "P=2"}, "3"},  // same return period twice: no line through them
      {{"P=2", "P=x"}, "3"},  // unreadable return period
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.conditions.join(" ; ").toStdString());
    Harness h({AutocityRow(1, "测试省", "测试市", 1)});
    for (const QString& c : row.conditions) h.add(Formula(4369, "1000", "0.5", "", "10", "0.7", c));
    h.addResultSlot();
    h.inputs(row.p);
    const CalcOutcome outcome = h.run();
    EXPECT_EQ(outcome.kind, CalcOutcome::Failed);
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_TRUE(h.view.report.isEmpty());
  }
}

TEST(Interpolation, NeighbourParameterThatIsNoNumberFails) {
  Harness h({AutocityRow(1, "测试省", "测试市", 1)});
  h.add(Formula(4369, "1000", "0.5", "", "10", "0.7", "P=2"));
  h.add(Formula(4369, "1500", "0.5", "", "10+T", "0.8", "P=5"));
  h.addResultSlot();
  h.inputs("3");
  const CalcOutcome outcome = h.run();
  EXPECT_EQ(outcome.kind, CalcOutcome::Failed);
  EXPECT_TRUE(outcome.message.contains(QStringLiteral("10+T"))) << outcome.message.toStdString();
}

TEST(Interpolation, InterpolateValueExtendsTheLineAndRefusesEqualPeriods) {
  EXPECT_EQ(InterpolateValue(1000, 1500, 3, 2, 5), QStringLiteral("1166.66667"));
  EXPECT_EQ(InterpolateValue(1000, 1500, 8, 2, 5), QStringLiteral("2000"));
  EXPECT_THROW(InterpolateValue(1000, 1500, 3, 2, 2), NimbrelleError);
}

TEST(IntervalParameters, BlockListsEachParameterAndItsValue) {
  Harness h({AutocityRow(1, "测试省", "测试市", 2)});
  TFormulaObject* listed = h.add(Formula(4369, "2011", "0.811", "", "5+0.1*T", "0.711"));
  h.addResultSlot();
  h.inputs("2", "10");
  const QString report = h.report();
  EXPECT_TRUE(
      report.startsWith(QStringLiteral("计算过程：\r\n"
                                       "区间变量计算：\r\n"
                                       "      167A = 2011 = 2011\r\n"
                                       "      c = 0.811 = 0.811\r\n"
                                       "      b = 5+0.1*T = 6\r\n"
                                       "      n = 0.711 = 0.711\r\n"
                                       "暴雨强度公式：\r\n"
                                       "      q=2011(1+0.811lgP)/(t+6)^0.711 (L/s.ha)\r\n")))
      << report.toStdString();
  EXPECT_EQ(h.calc.CurrentFormula, &h.calc.WorkFormula);
  EXPECT_EQ(listed->b, QStringLiteral("5+0.1*T"));  // the list's record keeps its text
  EXPECT_EQ(h.view.formulaIndex, 0);
}

TEST(IntervalParameters, LogarithmsBringTheirOwnProduct) {
  // 0.2LGP at P 10 is 0.2·lg 10; a product with T is written out.
  Harness h({AutocityRow(1, "测试省", "测试市", 2)});
  h.add(Formula(4369, "2011", "0", "", "5+0.1*T", "0.5+0.2LGP"));
  h.addResultSlot();
  h.inputs("10", "10");
  const QStringList lines = Lines(h.report());
  EXPECT_EQ(h.calc.WorkFormula.b, QStringLiteral("6"));
  EXPECT_EQ(h.calc.WorkFormula.n, QStringLiteral("0.7"));
  // c of "0" is not listed.
  const QStringList expected{QStringLiteral("区间变量计算："), QStringLiteral("      167A = 2011 = 2011"),
                             QStringLiteral("      b = 5+0.1*T = 6"), QStringLiteral("      n = 0.5+0.2LGP = 0.7")};
  EXPECT_EQ(lines.mid(1, 4), expected);
}

TEST(IntervalParameters, NamesMatchInEitherCaseAndTheConstantEStays) {
  // lgp and t in lower case are the same names; the constant e is read as
  // written.
  Harness h({AutocityRow(1, "测试省", "测试市", 2)});
  h.add(Formula(4369, "2011", "0", "", "e*2+0.1*t", "0.5+0.2lgp"));
  h.addResultSlot();
  h.inputs("10", "10");
  h.report();
  EXPECT_EQ(h.calc.WorkFormula.b, QStringLiteral("6.43656"));
  EXPECT_EQ(h.calc.WorkFormula.n, QStringLiteral("0.7"));
}

TEST(IntervalParameters, NumberStraightBeforePOrTIsAnErrorNamingTheParameter) {
  // Once t is written in, 0.1T would read as the digits 0.110: such a
  // parameter is refused instead of changing q without a word. The same text
  // in an ordinary city's formula is refused too.
  const struct {
    const char* b;
    const char* n;
    const char* name;
    const char* text;
  } cases[] = {
      {"5+0.1T", "0.711", "b", "5+0.1T"},   {"5+0.1t", "0.711", "b", "5+0.1t"}, {"5+0.1 T", "0.711", "b", "5+0.1 T"},
      {"8", "0.5+0.02P", "n", "0.5+0.02P"}, {"8", "0.5+2.p", "n", "0.5+2.p"},
  };
  for (const auto& c : cases) {
    for (const bool automatic : {true, false}) {
      SCOPED_TRACE(std::string(c.b) + " " + c.n + (automatic ? " automatic" : " ordinary"));
      Harness h(automatic ? QStringList{AutocityRow(1, "测试省", "测试市", 2)} : QStringList{});
      h.add(Formula(4369, "2011", "0.811", "", c.b, c.n));
      if (automatic) h.addResultSlot();
      h.inputs("2", "10");
      const CalcOutcome outcome = h.run();
      EXPECT_EQ(outcome.kind, CalcOutcome::Failed);
      EXPECT_EQ(outcome.message,
                QStringLiteral("参数%1“%2”无法识别：数字与P或T相乘时请写出乘号，如0.1*T").arg(c.name, c.text));
      EXPECT_TRUE(h.view.report.isEmpty());
    }
  }
  // Written out, the same parameter calculates.
  Harness h;
  h.add(Formula(4369, "2011", "0.811", "", "5+0.1*T", "0.711"));
  h.inputs("2", "10");
  EXPECT_EQ(h.run().kind, CalcOutcome::Done);
  EXPECT_NEAR(ReportedQ(h.view.report), 2011 * (1 + 0.811 * std::log10(2.0)) / std::pow(10 + 6, 0.711), 0.001);
}

TEST(IntervalParameters, PlainNumbersAreCalculatedDirectly) {
  Harness h({AutocityRow(1, "测试省", "测试市", 2)});
  TFormulaObject* listed = h.add(Example());
  h.addResultSlot();
  h.inputs("2");
  const QString report = h.report();
  EXPECT_FALSE(report.contains(QStringLiteral("区间变量计算：")));
  EXPECT_EQ(h.calc.CurrentFormula, listed);
  EXPECT_NEAR(ReportedQ(report), 320.465, 1e-9);
}
