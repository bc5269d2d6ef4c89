// The calculation as rows: (city, P, t, k, F, ψ) → (q, Q, path). Expected
// values are worked out apart from the program (q from the published form of
// each kind, ln as the evaluator reads it, to the base 2.71828; q rounded
// half up to three decimals, Q to two).
#include "CalcRows.h"

using namespace CalcTest;

namespace {

struct Row {
  int line;
  LoadedCity city;
  CalcInputs in;
  double q;  // unrounded, to 1e-9 relative
  double q3;
  double Q;
  IntensityPath path;
  int formulaIndex;  // the listed formula taken; -1: none
};

LoadedCity Interpolating() {
  return City({Formula(4369, "1000", "0.5", "", "10", "0.7", "P=2", "P=2"),
               Formula(4369, "1500", "0.9", "", "13", "0.8", "P=5", "P=5")},
              CalcType::Interpolation);
}

LoadedCity TableCity() {
  LookupTable table;
  table.add(2, 10, Cell(17, "300"));
  TFormulaObject formula = Example();
  formula.A_condition = QStringLiteral("P≤5");
  return City({formula}, CalcType::LookupTable, table);
}

}  // namespace

TEST(CalculationRows, EachKindAndPathGivesItsIntensityAndFlow) {
  const Row rows[] = {
      {__LINE__,
       City({Example()}),
       {2, 10, 1, 500, 0.65},
       320.4652485612506,
       320.465,
       10.42,
       IntensityPath::ChosenFormula,
       0},
      {__LINE__,
       City({Example()}),
       {5, 30, 1.5, 1200, 0.9},
       237.25611926171248,
       237.256,
       38.44,
       IntensityPath::ChosenFormula,
       0},
      // ln instead of lg; the second style; i in mm/min and mm/h.
      {__LINE__,
       City({Formula(8465, "1600", "0.7", "", "10", "0.75")}),
       {3, 15, 1, 500, 0.65},
       253.162839363795,
       253.163,
       8.23,
       IntensityPath::ChosenFormula,
       0},
      {__LINE__,
       City({Formula(4625, "1000", "", "700", "12", "0.72")}),
       {10, 60, 1, 2000, 0.8},
       78.19329673319275,
       78.193,
       12.51,
       IntensityPath::ChosenFormula,
       0},
      {__LINE__,
       City({Formula(4386, "10.5", "0.8", "", "9", "0.7")}),
       {2, 10, 1, 500, 0.65},
       276.45262102780737,
       276.453,
       8.98,
       IntensityPath::ChosenFormula,
       0},
      {__LINE__,
       City({Formula(4402, "600", "0.8", "", "9", "0.7")}),
       {2, 10, 1, 500, 0.65},
       263.2882105026737,
       263.288,
       8.56,
       IntensityPath::ChosenFormula,
       0},
      // c or a1c of 0 leaves the logarithm out; "@" takes c over a1c as written; b with its own sign.
      {__LINE__,
       City({Formula(4369, "1800", "0", "", "10", "0.7")}),
       {2, 20, 1, 500, 0.65},
       166.45146688033088,
       166.451,
       5.41,
       IntensityPath::ChosenFormula,
       0},
      {__LINE__,
       City({Formula(4625, "2500", "", "0", "11", "0.7")}),
       {2, 20, 1, 500, 0.65},
       225.9367217288052,
       225.937,
       7.34,
       IntensityPath::ChosenFormula,
       0},
      {__LINE__,
       City({Formula(4369, "@", "3000", "(t+10)^0.8", "", "")}),
       {2, 10, 1, 500, 0.65},
       273.084630453912,
       273.085,
       8.88,
       IntensityPath::ChosenFormula,
       0},
      {__LINE__,
       City({Formula(4369, "2011", "0.811", "", "-2", "0.711")}),
       {2, 10, 1, 500, 0.65},
       570.404196040721,
       570.404,
       18.54,
       IntensityPath::ChosenFormula,
       0},
      // The second formula of an ordinary city when it is the one chosen.
      {__LINE__,
       City({Formula(4369, "1800", "0", "", "10", "0.7"), Example()}),
       {2, 10, 1, 500, 0.65},
       320.4652485612506,
       320.465,
       10.42,
       IntensityPath::ChosenFormula,
       1},
      // A parameter in T, worked out at t before the formula.
      {__LINE__,
       City({Formula(4369, "2011", "0.811", "", "5+0.1*T", "0.711")}, CalcType::Condition),
       {2, 10, 1, 500, 0.65},
       348.457955944086,
       348.458,
       11.32,
       IntensityPath::Condition,
       0},
      {__LINE__,
       Interpolating(),
       {3, 10, 1, 500, 0.65},
       154.96762798678418,
       154.968,
       5.04,
       IntensityPath::Interpolated,
       -1},
      {__LINE__, TableCity(), {2, 10, 1, 500, 0.65}, 300, 300, 9.75, IntensityPath::TableCell, 0},
      // Between the table's keys the formula whose conditions hold.
      {__LINE__, TableCity(), {2, 10.5, 1, 500, 0.65}, 314.2827853818477, 314.283, 10.21, IntensityPath::Condition, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    const int chosen = row.city.automatic() ? 0 : row.formulaIndex;
    const CalcResult r = Calc(row.city, row.in, chosen);
    ASSERT_TRUE(r.ok()) << r.failure.message.toStdString();
    EXPECT_EQ(r.intensity.path, row.path);
    EXPECT_EQ(r.intensity.formulaIndex, row.formulaIndex);
    EXPECT_NEAR(r.q(), row.q, row.q * 1e-9);
    EXPECT_EQ(r.q3, row.q3);
    EXPECT_EQ(r.Q, row.Q);
    EXPECT_EQ(ReportedQ(r), row.q3);
    EXPECT_TRUE(r.warnings.isEmpty());
  }
}

TEST(CalculationRows, IntensityOfOneFormulaIsTheCalculationOfThatFormula) {
  // What the add dialog's trial and a city of that one formula give agree.
  const TFormulaObject f = Formula(4386, "10.5", "0.8", "", "9", "0.7");
  for (const auto& [P, t] : {std::pair{2.0, 10.0}, std::pair{0.5, 5.0}, std::pair{100.0, 1440.0}}) {
    const Intensity alone = IntensityOf(f, P, t);
    const CalcResult inCity = Calc(City({f}), P, t);
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(alone.q, inCity.q());
    EXPECT_EQ(alone.path, IntensityPath::ChosenFormula);
  }
  EXPECT_EQ(IntensityOf(Formula(17, "1", "", "", "", ""), 2, 10).failure.kind, CalcFailure::Error);
}

TEST(CalculationRows, TheNumbersAloneWithoutAReport) {
  const LoadedCity city = City({Example()});
  CalcRequest request;
  request.city = &city;
  request.writeReport = false;
  const CalcResult r = calculate(request);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.report.isEmpty());
  EXPECT_EQ(r.q3, 320.465);
  EXPECT_EQ(r.Q, 10.42);
  EXPECT_EQ(FlowOf({2, 10, 1, 500, 0.65}, 320.465), 10.42);
}
