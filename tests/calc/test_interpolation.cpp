// Interval parameters and formulas interpolated between return periods.
#include "CalcRows.h"
#include "base/NimbrelleError.h"
#include "calc/Interpolation.h"

#include <cmath>

using namespace CalcTest;

namespace {
// A city calculated by interpolation with formulas for P=2 and P=5.
LoadedCity InterpolationCity() {
  TFormulaObject lo = Formula(4369, "1000", "0.5", "", "10", "0.7", "P=2", "P=2");
  lo.A_source = QStringLiteral("低处出处");
  TFormulaObject hi = Formula(4369, "1500", "0.9", "", "13", "0.8", "P=5", "P=5");
  hi.A_source = QStringLiteral("高处出处");
  return City({lo, hi}, CalcType::Interpolation);
}
}  // namespace

TEST(Interpolation, FormulaBetweenAndBeyondTheNeighbours) {
  struct Row {
    double p;
    QString a1, b, n;
  } rows[] = {
      {3, "1166.66667", "11", "0.73333"},
      {1, "833.33333", "9", "0.66667"},     // below the first: from the first two
      {10, "2333.33333", "18", "0.96667"},  // above the last: from the last two
      {2.5, "1083.33333", "10.5", "0.71667"},
  };
  const LoadedCity city = InterpolationCity();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.p);
    const CalcResult r = Calc(city, row.p);
    ASSERT_TRUE(r.ok()) << r.failure.message.toStdString();
    EXPECT_EQ(r.intensity.path, IntensityPath::Interpolated);
    ASSERT_TRUE(r.intensity.worked.has_value());
    const TFormulaObject& w = *r.intensity.worked;
    EXPECT_EQ(r.intensity.formula(city), &w);
    EXPECT_EQ(w.a1, row.a1);
    EXPECT_EQ(w.b, row.b);
    EXPECT_EQ(w.n, row.n);
    EXPECT_EQ(w.c, QStringLiteral("0.5"));  // the lower neighbour's, never interpolated
    EXPECT_EQ(w.A_source, QStringLiteral("低处出处"));
    const QString title = QStringLiteral("P=") + QString::number(row.p);
    EXPECT_EQ(w.A_title, title);
    EXPECT_EQ(w.A_condition, title);
    const QStringList lines = Lines(r);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(1), QStringLiteral("公式重现期没有符合要求的，用插值法确定公式"));
    EXPECT_EQ(lines.at(2), QStringLiteral("暴雨强度公式："));
    EXPECT_TRUE(lines.contains(QStringLiteral("      适用条件：") + title));
    // q of the interpolated parameters as written.
    const double q =
        row.a1.toDouble() * (1 + 0.5 * std::log10(row.p)) / std::pow(10 + row.b.toDouble(), row.n.toDouble());
    EXPECT_NEAR(ReportedQ(r), q, 0.0006);
  }
}

TEST(Interpolation, ListedReturnPeriodUsesItsFormulaUnchanged) {
  const LoadedCity city = InterpolationCity();
  const CalcResult r = Calc(city, 5);
  EXPECT_EQ(r.intensity.path, IntensityPath::Condition);
  EXPECT_EQ(r.intensity.formula(city), &city.formula(1));
  EXPECT_FALSE(r.intensity.worked.has_value());
  const QStringList lines = Lines(r);
  EXPECT_FALSE(lines.contains(QStringLiteral("公式重现期没有符合要求的，用插值法确定公式")));
  EXPECT_EQ(lines.at(2), QStringLiteral("      q=1500(1+0.9lgP)/(t+13)^0.8 (L/s.ha)"));
}

TEST(Interpolation, NoFormulaCanBeBuiltFailsWithAReason) {
  struct Row {
    QStringList conditions;
    double p;
    IntensityPath path;  // how far the path came: the result slot names it from Interpolated on
  } rows[] = {
      {{"P=2"}, 3, IntensityPath::None},                 // a single formula
      {{}, 3, IntensityPath::None},                      // none at all
      {{"T=2", "P=5"}, 2, IntensityPath::Interpolated},  // P at a listed period whose conditions fail: no neighbours
      {{"P=2", "P=2"}, 3, IntensityPath::Interpolated},  // same return period twice: no line through them
      {{"P=2", "P=x"}, 3, IntensityPath::None},          // unreadable condition, read by the choice first
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.conditions.join(" ; ").toStdString());
    std::vector<TFormulaObject> formulas;
    for (const QString& c : row.conditions) formulas.push_back(Formula(4369, "1000", "0.5", "", "10", "0.7", c));
    const CalcResult r = Calc(City(formulas, CalcType::Interpolation), row.p);
    EXPECT_EQ(r.failure.kind, CalcFailure::Error);
    EXPECT_FALSE(r.failure.message.isEmpty());
    EXPECT_TRUE(r.report.isEmpty());
    EXPECT_EQ(r.intensity.path, row.path);
  }
}

TEST(Interpolation, NeighbourParameterThatIsNoNumberFails) {
  const CalcResult r = Calc(City({Formula(4369, "1000", "0.5", "", "10", "0.7", "P=2"),
                                  Formula(4369, "1500", "0.5", "", "10+T", "0.8", "P=5")},
                                 CalcType::Interpolation),
                            3);
  EXPECT_EQ(r.failure.kind, CalcFailure::Error);
  EXPECT_TRUE(r.failure.message.contains(QStringLiteral("10+T"))) << r.failure.message.toStdString();
}

TEST(Interpolation, InterpolateValueExtendsTheLineAndRefusesEqualPeriods) {
  EXPECT_EQ(InterpolateValue(1000, 1500, 3, 2, 5), QStringLiteral("1166.66667"));
  EXPECT_EQ(InterpolateValue(1000, 1500, 8, 2, 5), QStringLiteral("2000"));
  EXPECT_THROW(InterpolateValue(1000, 1500, 3, 2, 2), NimbrelleError);
}

TEST(IntervalParameters, BlockListsEachParameterAndItsValue) {
  const LoadedCity city = City({Formula(4369, "2011", "0.811", "", "5+0.1*T", "0.711")}, CalcType::Condition);
  const CalcResult r = Calc(city, 2, 10);
  EXPECT_TRUE(
      r.report.startsWith(QStringLiteral("计算过程：\r\n"
                                         "区间变量计算：\r\n"
                                         "      167A = 2011 = 2011\r\n"
                                         "      c = 0.811 = 0.811\r\n"
                                         "      b = 5+0.1*T = 6\r\n"
                                         "      n = 0.711 = 0.711\r\n"
                                         "暴雨强度公式：\r\n"
                                         "      q=2011(1+0.811lgP)/(t+6)^0.711 (L/s.ha)\r\n")))
      << r.report.toStdString();
  EXPECT_EQ(r.intensity.path, IntensityPath::Condition);
  EXPECT_EQ(r.intensity.formulaIndex, 0);
  ASSERT_TRUE(r.intensity.worked.has_value());
  EXPECT_EQ(r.intensity.formula(city), &*r.intensity.worked);
  EXPECT_EQ(city.formula(0).b, QStringLiteral("5+0.1*T"));  // the list's record keeps its text
}

TEST(IntervalParameters, ParametersAreWorkedOutAsWritten) {
  // 0.2LGP at P 10 is 0.2·lg 10 and a product with T is written out; lgp and
  // t in lower case are the same names; the constant e is read as written;
  // c of "0" is not listed.
  struct Row {
    QString b, n;
    QString workedB, workedN;
    QStringList block;
  } rows[] = {
      {"5+0.1*T",
       "0.5+0.2LGP",
       "6",
       "0.7",
       {"区间变量计算：", "      167A = 2011 = 2011", "      b = 5+0.1*T = 6", "      n = 0.5+0.2LGP = 0.7"}},
      {"e*2+0.1*t",
       "0.5+0.2lgp",
       "6.43656",
       "0.7",
       {"区间变量计算：", "      167A = 2011 = 2011", "      b = e*2+0.1*t = 6.43656", "      n = 0.5+0.2lgp = 0.7"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.b.toStdString());
    const CalcResult r = Calc(City({Formula(4369, "2011", "0", "", row.b, row.n)}, CalcType::Condition), 10, 10);
    ASSERT_TRUE(r.ok()) << r.failure.message.toStdString();
    EXPECT_EQ(r.intensity.worked->b, row.workedB);
    EXPECT_EQ(r.intensity.worked->n, row.workedN);
    EXPECT_EQ(Lines(r).mid(1, 4), row.block);
    EXPECT_EQ(EvaluateParameter(row.b, 10, 10), row.workedB);
  }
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
    for (CalcType type : {CalcType::Condition, CalcType::ChosenFormula}) {
      SCOPED_TRACE(std::string(c.b) + " " + c.n + (type == CalcType::Condition ? " automatic" : " ordinary"));
      const CalcResult r = Calc(City({Formula(4369, "2011", "0.811", "", c.b, c.n)}, type), 2, 10);
      EXPECT_EQ(r.failure.kind, CalcFailure::Error);
      EXPECT_EQ(r.failure.message,
                QStringLiteral("参数%1“%2”无法识别：数字与P或T相乘时请写出乘号，如0.1*T").arg(c.name, c.text));
      EXPECT_TRUE(r.report.isEmpty());
    }
  }
  // Written out, the same parameter calculates.
  const CalcResult r = Calc(City({Formula(4369, "2011", "0.811", "", "5+0.1*T", "0.711")}), 2, 10);
  EXPECT_TRUE(r.ok());
  EXPECT_NEAR(ReportedQ(r), 2011 * (1 + 0.811 * std::log10(2.0)) / std::pow(10 + 6, 0.711), 0.001);
}

TEST(IntervalParameters, PlainNumbersAreCalculatedDirectly) {
  const LoadedCity city = City({Example()}, CalcType::Condition);
  const CalcResult r = Calc(city, 2);
  EXPECT_FALSE(r.report.contains(QStringLiteral("区间变量计算：")));
  EXPECT_FALSE(r.intensity.worked.has_value());
  EXPECT_EQ(r.intensity.formula(city), &city.formula(0));
  EXPECT_NEAR(ReportedQ(r), 320.465, 1e-9);
}
