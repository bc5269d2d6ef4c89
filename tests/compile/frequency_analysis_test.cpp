#include "base/NimbrelleError.h"
#include "compile/FrequencyAnalysis.h"

#include <gtest/gtest.h>
#include <boost/math/distributions/gamma.hpp>
#include <cmath>
#include <random>

namespace {

// Uniform numbers in (0, 1) from a fixed seed, the same on every platform
// (the standard library's distributions are not).
class Uniform {
 public:
  explicit Uniform(unsigned seed) : engine_(seed) {}
  double next() { return (double(engine_()) + 0.5) / 4294967296.0; }

 private:
  std::mt19937 engine_;
};

// A sample of a Pearson III distribution drawn as a shifted gamma variate:
// another route to the distribution than the frequency factor's.
std::vector<double> PearsonSample(double mean, double cv, double cs, int n, unsigned seed) {
  const double shape = 4 / (cs * cs);
  const double scale = mean * cv / std::sqrt(shape);
  const double shift = mean - shape * scale;
  const boost::math::gamma_distribution<double> gamma(shape, scale);
  Uniform u(seed);
  std::vector<double> x;
  for (int k = 0; k < n; ++k) x.push_back(shift + boost::math::quantile(gamma, u.next()));
  return x;
}

TEST(PearsonIIIFactor, AgreesWithThePrintedTable) {
  // Φ(P, Cs) as the frequency-factor tables of hydrology handbooks print it
  // (two decimals).
  const struct {
    double cs;
    double percent;
    double phi;
  } table[] = {
      {0.0, 1, 2.33},   {0.0, 10, 1.28},  {0.0, 50, 0.00},  {0.0, 90, -1.28}, {0.5, 1, 2.69},    {0.5, 10, 1.32},
      {0.5, 50, -0.08}, {0.5, 99, -1.96}, {1.0, 1, 3.02},   {1.0, 5, 1.88},   {1.0, 10, 1.34},   {1.0, 50, -0.16},
      {1.0, 90, -1.13}, {1.0, 99, -1.59}, {2.0, 0.1, 5.91}, {2.0, 1, 3.61},   {2.0, 10, 1.30},   {2.0, 50, -0.31},
      {2.0, 99, -0.99}, {3.0, 1, 4.05},   {3.0, 10, 1.18},  {3.0, 50, -0.40}, {-1.0, 99, -3.02}, {-1.0, 1, 1.59},
  };
  for (const auto& row : table)
    EXPECT_NEAR(PearsonIIIFactor(row.percent / 100, row.cs), row.phi, 0.006)
        << "Cs = " << row.cs << ", P = " << row.percent << " %";
  // Cs just above and at the switch to the normal quantile agree.
  EXPECT_NEAR(PearsonIIIFactor(0.01, 0.0011), PearsonIIIFactor(0.01, 0.0), 1e-3);
  EXPECT_THROW(PearsonIIIFactor(0, 1), NimbrelleError);
  EXPECT_THROW(PearsonIIIFactor(1, 1), NimbrelleError);
}

TEST(SampleMoments, HandComputedCase) {
  // Mean 4; K − 1 = −0.75, −0.5, −0.25, 0, 1.5; Σ(K−1)² = 3.125, Σ(K−1)³ = 2.8125.
  const SampleMoments m = MomentsOf({1, 2, 3, 4, 10});
  EXPECT_DOUBLE_EQ(m.mean, 4);
  EXPECT_NEAR(m.cv, std::sqrt(3.125 / 4), 1e-12);
  EXPECT_NEAR(m.cs, 2.8125 / (2 * std::pow(std::sqrt(3.125 / 4), 3)), 1e-12);
  EXPECT_DOUBLE_EQ(EmpiricalFrequency(1, 39), 0.025);
  EXPECT_DOUBLE_EQ(EmpiricalFrequency(39, 39), 0.975);
}

TEST(CurveFitting, RecoversTheDistributionASampleWasDrawnFrom) {
  // 2000 values from a fixed seed: the tolerances are about twice the
  // sampling error of each parameter at that size (Cs is the loosest).
  const struct { double mean, cv, cs; } truths[] = {{2.0, 0.40, 1.40}, {0.5, 0.30, 0.60}, {1.2, 0.55, 2.20}};
  for (const auto& truth : truths) {
    const std::vector<double> x = PearsonSample(truth.mean, truth.cv, truth.cs, 2000, 20240526);
    const FittedDistribution f = FitPearsonIII(x, CsRule{});
    EXPECT_NEAR(f.mean / truth.mean, 1, 0.02) << "Cs " << truth.cs;
    EXPECT_NEAR(f.cv / truth.cv, 1, 0.06) << "Cs " << truth.cs;
    EXPECT_NEAR(f.cs / truth.cs, 1, 0.25) << "Cs " << truth.cs;
    // The 1 % quantile, what the table is made of.
    const double q = truth.mean * (1 + truth.cv * PearsonIIIFactor(0.01, truth.cs));
    EXPECT_NEAR(f.Quantile(0.01) / q, 1, 0.05) << "Cs " << truth.cs;

    // With Cs tied to Cv, the ratio holds exactly.
    const FittedDistribution tied = FitPearsonIII(x, CsRule{false, truth.cs / truth.cv});
    EXPECT_NEAR(tied.cs, tied.cv * truth.cs / truth.cv, 1e-12);
    EXPECT_NEAR(tied.cv / truth.cv, 1, 0.06) << "Cs " << truth.cs;
    EXPECT_GE(tied.rmse, f.rmse * (1 - 1e-9));  // one parameter fewer fits no better
  }
}

TEST(CurveFitting, FortyYearSamplesAreFittedWithoutMuchBias) {
  // The size of a real record: one sample says little, the mean over many
  // shows whether the fit leans one way. (The moment estimate of Cs falls
  // short by about a quarter at this size.)
  constexpr int kSamples = 30;
  double cv = 0, cs = 0;
  for (int k = 0; k < kSamples; ++k) {
    const FittedDistribution f = FitPearsonIII(PearsonSample(1.0, 0.40, 1.40, 40, 1000 + unsigned(k)), CsRule{});
    cv += f.cv / kSamples;
    cs += f.cs / kSamples;
  }
  EXPECT_NEAR(cv, 0.40, 0.02);
  EXPECT_NEAR(cs, 1.40, 0.14);
}

TEST(CurveFitting, RecoversGumbelAndExponentialSamples) {
  Uniform u(7);
  std::vector<double> gumbel, exponential;
  for (int k = 0; k < 2000; ++k) {
    const double v = u.next();
    gumbel.push_back(1.5 - 0.5 * std::log(-std::log(v)));
    exponential.push_back(0.5 - 0.8 * std::log(1 - v));
  }
  const FittedDistribution g = FitGumbel(gumbel);
  EXPECT_NEAR(g.location, 1.5, 0.03);
  EXPECT_NEAR(g.scale, 0.5, 0.025);
  EXPECT_NEAR(g.Quantile(0.01), 1.5 - 0.5 * std::log(-std::log(0.99)), 0.06);
  const FittedDistribution e = FitExponential(exponential);
  EXPECT_NEAR(e.location, 0.5, 0.04);
  EXPECT_NEAR(e.scale, 0.8, 0.04);
  // The exponential distribution is Pearson III with Cs = 2.
  EXPECT_NEAR(FitPearsonIII(exponential, CsRule{}).cs, 2, 0.25);
}

TEST(CurveFitting, RefusesSamplesWithoutSpread) {
  EXPECT_THROW(FitPearsonIII({1, 1, 1, 1}, CsRule{}), NimbrelleError);
  EXPECT_THROW(FitGumbel({2, 2, 2}), NimbrelleError);
  EXPECT_THROW(FitExponential({1, 2}), NimbrelleError);
}

TEST(DistributionChoice, BestKeepsPearsonIIIUnlessAnotherIsClearlyBetter) {
  const auto fits = [](double p3, double gumbel, double exp) {
    std::array<FittedDistribution, 3> f;
    f[0].rmse = p3;
    f[1].rmse = gumbel;
    f[2].rmse = exp;
    return f;
  };
  const struct {
    std::array<FittedDistribution, 3> fits;
    DistributionChoice choice;
    Distribution chosen;
  } rows[] = {
      {fits(0.010, 0.012, 0.015), DistributionChoice::Best, Distribution::PearsonIII},
      {fits(0.0104, 0.0100, 0.015), DistributionChoice::Best, Distribution::PearsonIII},  // within 5 %
      {fits(0.0110, 0.0100, 0.015), DistributionChoice::Best, Distribution::Gumbel},
      {fits(0.0110, 0.0120, 0.009), DistributionChoice::Best, Distribution::Exponential},
      {fits(0.010, 0.012, 0.015), DistributionChoice::Exponential, Distribution::Exponential},
      {fits(0.020, 0.012, 0.015), DistributionChoice::PearsonIII, Distribution::PearsonIII},
      {fits(0.010, 0.012, 0.015), DistributionChoice::Gumbel, Distribution::Gumbel},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ChooseDistribution(row.fits, row.choice), row.chosen)
        << row.fits[0].rmse << " " << row.fits[1].rmse << " " << row.fits[2].rmse;
  DistributionChoice c;
  EXPECT_TRUE(DistributionChoiceFromKey(QStringLiteral(" P3 "), c));
  EXPECT_EQ(c, DistributionChoice::PearsonIII);
  EXPECT_FALSE(DistributionChoiceFromKey(QStringLiteral("weibull"), c));
}

}  // namespace
