#include "PublishedData.h"
#include "base/NimbrelleError.h"
#include "compile/AccuracyTest.h"
#include "compile/FormulaFit.h"

#include <gtest/gtest.h>
#include <boost/math/tools/minima.hpp>
#include <cmath>

namespace {

const std::vector<double> kDurations = {5, 10, 15, 20, 30, 45, 60, 90, 120, 150, 180};

FrequencyTable TableOf(const GeneralFormula& f, const std::vector<double>& periods) {
  FrequencyTable t;
  t.periods = periods;
  t.durations = kDurations;
  for (double P : periods) {
    std::vector<double> row;
    for (double d : kDurations) row.push_back(f.Intensity(P, d));
    t.intensity.push_back(row);
  }
  return t;
}

double LargestRelativeError(const GeneralFormula& f, const FrequencyTable& t) {
  double worst = 0;
  for (std::size_t p = 0; p < t.periods.size(); ++p)
    for (std::size_t d = 0; d < t.durations.size(); ++d)
      worst = std::max(worst, std::fabs(f.Intensity(t.periods[p], t.durations[d]) / t.at(p, d) - 1));
  return worst;
}

TEST(FormulaFit, ATableMadeFromAKnownFormulaGivesItBack) {
  // 北京(经典版) of the formula data, q = 2001(1+0.811lgP)/(t+8)^0.711, and
  // a formula with a negative b as some cities publish, (t−2).
  const struct {
    double q167A1, C, b, n;
  } known[] = {{2001, 0.811, 8, 0.711}, {1520.5, 0.95, -2, 0.82}, {3306.63, 0.438, 15.2, 0.823}};
  const auto beijing = PublishedData::Formulas(QStringLiteral("北京(经典版)"));
  ASSERT_EQ(beijing.size(), 1u);
  EXPECT_EQ(beijing.front().at(QStringLiteral("a1")), QStringLiteral("2001"));
  for (const auto& k : known) {
    GeneralFormula truth;
    truth.A1 = k.q167A1 / 167;
    truth.C = k.C;
    truth.b = k.b;
    truth.n = k.n;
    const FrequencyTable table = TableOf(truth, {2, 3, 5, 10, 20, 30, 50, 100});
    for (const auto& [from, to] : {std::pair{2.0, 20.0}, std::pair{2.0, 100.0}}) {
      const GeneralFormula f = FitGeneral(table, from, to);
      EXPECT_EQ(CoefficientText(f.q167A1()), CoefficientText(k.q167A1)) << k.q167A1;
      EXPECT_EQ(CoefficientText(f.C), CoefficientText(k.C)) << k.q167A1;
      EXPECT_EQ(CoefficientText(f.b), CoefficientText(k.b)) << k.q167A1;
      EXPECT_EQ(CoefficientText(f.n), CoefficientText(k.n)) << k.q167A1;
      EXPECT_LT(LargestRelativeError(f, table), 0.001) << k.q167A1;
    }
    for (std::size_t p = 0; p < table.periods.size(); ++p) {
      const SinglePeriodFormula s = FitSinglePeriod(table.periods[p], table.durations, table.intensity[p]);
      EXPECT_EQ(CoefficientText(s.b), CoefficientText(k.b));
      EXPECT_EQ(CoefficientText(s.n), CoefficientText(k.n));
      EXPECT_NEAR(s.A / (truth.A1 * (1 + k.C * std::log10(table.periods[p]))), 1, 1e-6);
    }
  }
}

TEST(FormulaFit, ShenzhenTableGivesBackItsPublishedSinglePeriodFormulas) {
  // The official 2024 intensity tables of the four Shenzhen zones (q to
  // three decimals) and the single-period formulas published with them.
  for (const QString& zone : {QStringLiteral("深圳西部流域"), QStringLiteral("深圳中部流域"),
                              QStringLiteral("深圳东部流域"), QStringLiteral("深汕特别合作区")}) {
    const FrequencyTable table = PublishedData::ShenzhenTable(zone);
    ASSERT_EQ(table.durations, kDurations) << zone.toStdString();
    const auto published = PublishedData::Formulas(zone + QStringLiteral("(单一重现期)"));
    ASSERT_EQ(published.size(), table.periods.size()) << zone.toStdString();
    for (const auto& row : published) {
      const double P = row.at(QStringLiteral("condition")).mid(2).toDouble();
      const int p = table.periodIndex(P);
      ASSERT_GE(p, 0) << zone.toStdString() << " P=" << P;
      const SinglePeriodFormula f = FitSinglePeriod(P, table.durations, table.intensity[std::size_t(p)]);
      const std::string where = zone.toStdString() + " P=" + std::to_string(P);
      EXPECT_EQ(f.b, row.at(QStringLiteral("b")).toDouble()) << where;
      EXPECT_EQ(f.n, row.at(QStringLiteral("n")).toDouble()) << where;
      EXPECT_NEAR(f.q167A() / row.at(QStringLiteral("a1")).toDouble(), 1, 1e-5) << where;
      for (std::size_t d = 0; d < table.durations.size(); ++d)
        EXPECT_NEAR(f.Intensity(table.durations[d]) / table.at(std::size_t(p), d), 1, 0.005) << where;
    }
  }
}

// The least squares of the general formula found without the fit's
// starting points: b on a fine grid, n by Brent's method for each b, A1 and
// A1·C by the linear solve. Slow, but it cannot be led astray by a start.
double ReferenceSumOfSquares(const FrequencyTable& t, double pMin, double pMax) {
  struct Point {
    double lgP, t, i;
  };
  std::vector<Point> pts;
  for (std::size_t p = 0; p < t.periods.size(); ++p)
    if (t.periods[p] >= pMin && t.periods[p] <= pMax)
      for (std::size_t d = 0; d < t.durations.size(); ++d)
        pts.push_back({std::log10(t.periods[p]), t.durations[d], t.at(p, d)});
  const auto sse = [&](double b, double n) {
    double s11 = 0, s12 = 0, s22 = 0, r1 = 0, r2 = 0, rr = 0;
    for (const Point& p : pts) {
      const double u = std::pow(p.t + b, -n), v = u * p.lgP;
      s11 += u * u;
      s12 += u * v;
      s22 += v * v;
      r1 += u * p.i;
      r2 += v * p.i;
      rr += p.i * p.i;
    }
    const double det = s11 * s22 - s12 * s12;
    const double a = (r1 * s22 - r2 * s12) / det, d = (s11 * r2 - s12 * r1) / det;
    return rr - a * r1 - d * r2;
  };
  double best = INFINITY;
  for (double b = -4.5; b <= 80; b += 0.05) {
    std::uintmax_t iterations = 100;
    const auto found =
        boost::math::tools::brent_find_minima([&](double n) { return sse(b, n); }, 0.2, 1.6, 40, iterations);
    best = std::min(best, found.second);
  }
  return best;
}

TEST(FormulaFit, GeneralFormulaIsAsCloseAsAnExhaustiveSearchGets) {
  // Tables that no general formula fits exactly (single-period formulas with
  // their own b and n at every P): the fit must still find the best one.
  for (const QString& zone : {QStringLiteral("深圳西部流域"), QStringLiteral("深汕特别合作区")}) {
    const FrequencyTable table = PublishedData::ShenzhenTable(zone);
    for (const auto& [from, to] : {std::pair{2.0, 20.0}, std::pair{2.0, 100.0}}) {
      const GeneralFormula f = FitGeneral(table, from, to);
      const double reference = ReferenceSumOfSquares(table, from, to);
      // Coefficients rounded to three decimals cost a little.
      EXPECT_LE(SumOfSquares(f, table), reference * 1.002 + 1e-9)
          << zone.toStdString() << " P=" << from << "-" << to << ": " << f.q167A1() << " " << f.C << " " << f.b << " "
          << f.n;
    }
  }
}

TEST(FormulaFit, RefusesWhatCannotBeFitted) {
  FrequencyTable t;
  t.periods = {2};
  t.durations = kDurations;
  t.intensity = {std::vector<double>(kDurations.size(), 1.0)};
  EXPECT_THROW(FitGeneral(t, 2, 20), NimbrelleError);  // one period in the range
  EXPECT_THROW(FitSinglePeriod(2, {5, 10}, {1, 0.8}), NimbrelleError);
  EXPECT_THROW(FitSinglePeriod(2, {5, 10, 15}, {1, 0, 0.5}), NimbrelleError);
}

TEST(AccuracyTest, HandComputedCase) {
  // P=2: table 2.0 and 1.0, formula 2.1 and 0.9: σ = √((0.01+0.01)/2) = 0.1,
  // f = 0.1/1.5 = 6.667 %. P=5: exact. P=50: outside 2–20, listed but not in
  // the means, which are 0.05 mm/min (just passing) and 3.333 %.
  FrequencyTable t;
  t.periods = {2, 5, 50};
  t.durations = {10, 60};
  t.intensity = {{2.0, 1.0}, {3.0, 1.5}, {4.0, 2.0}};
  const auto formula = [](double P, double minutes) {
    if (P == 2) return minutes == 10 ? 2.1 : 0.9;
    if (P == 5) return minutes == 10 ? 3.0 : 1.5;
    return minutes == 10 ? 5.0 : 2.0;
  };
  const AccuracyTest a = TestAccuracy(t, formula, 2, 100);
  ASSERT_EQ(a.periods.size(), 3u);
  EXPECT_NEAR(a.periods[0].absolute, 0.1, 1e-12);
  EXPECT_NEAR(a.periods[0].relative, 100 * 0.1 / 1.5, 1e-9);
  EXPECT_NEAR(a.periods[0].largestError, 10, 1e-9);
  EXPECT_NEAR(a.periods[2].absolute, std::sqrt(0.5), 1e-12);
  EXPECT_EQ(a.periodsTested, 2);
  EXPECT_NEAR(a.meanAbsolute, 0.05, 1e-12);
  EXPECT_NEAR(a.meanRelative, 100 * 0.1 / 1.5 / 2, 1e-9);
  EXPECT_TRUE(a.absolutePasses());
  EXPECT_TRUE(a.relativePasses());
  // A little more error at P=5 fails the absolute test only.
  const AccuracyTest worse = TestAccuracy(t, [&](double P, double m) { return formula(P, m) + (P == 5 ? 0.01 : 0); });
  EXPECT_FALSE(worse.absolutePasses());
  EXPECT_TRUE(worse.relativePasses());
  EXPECT_FALSE(worse.passes());
}

}  // namespace
