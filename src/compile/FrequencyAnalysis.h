#pragma once
#include <QString>
#include <array>
#include <map>
#include <vector>

// Frequency analysis of one duration's annual maxima: the empirical
// frequencies of the sorted sample and three theoretical distributions fitted
// to them by least squares (curve fitting, 适线).
//
// Probabilities here are exceedance probabilities p (0 < p < 1); a return
// period of T years in an annual-maximum series is p = 1/T.

enum class Distribution { PearsonIII, Gumbel, Exponential };
constexpr std::array<Distribution, 3> kDistributions = {Distribution::PearsonIII, Distribution::Gumbel,
                                                        Distribution::Exponential};
QString DistributionName(Distribution d);  // "皮尔逊Ⅲ型", "耿贝尔", "指数"
QString DistributionKey(Distribution d);   // "p3", "gumbel", "exp"

// Where exceedance probability p stands on probability paper (海森概率格纸):
// the standard normal quantile of p, so that a normal distribution is a
// straight line and p grows to the right.
double ProbabilityPaperX(double p);
// The exceedance probability at x on probability paper.
double ProbabilityAtPaperX(double x);

// Empirical frequency of the m-th largest of n values: m/(n+1).
double EmpiricalFrequency(int m, int n);

// The frequency factor Φ of the Pearson type III distribution: the
// standardised variate exceeded with probability p at skewness cs, from the
// gamma quantile (Φ at 1 % for Cs = 1 is 3.02). Cs near 0 is the normal
// distribution; a negative Cs mirrors a positive one.
double PearsonIIIFactor(double p, double cs);

// Sample moments: mean, Cv (with n−1) and Cs (with n−3, as hydrology
// corrects the skewness of short series).
struct SampleMoments {
  double mean = 0;
  double cv = 0;
  double cs = 0;
};
SampleMoments MomentsOf(const std::vector<double>& values);

// How Cs is found in the Pearson III fit: free, or a fixed multiple of Cv.
struct CsRule {
  bool free = true;
  double ratio = 3.5;  // Cs/Cv when not free
};

// The range searched for Cs (and, for a fixed ratio, for Cv). Annual maxima
// of rainfall are skewed to the right; Cs = 0 is the normal distribution.
constexpr double kMaxCs = 6.0;
constexpr double kMaxCv = 3.0;

// One fitted distribution.
struct FittedDistribution {
  Distribution kind = Distribution::PearsonIII;
  // Pearson III: x_p = mean·(1 + cv·Φ_p(cs)).
  double mean = 0, cv = 0, cs = 0;
  // Gumbel: x_p = location − scale·ln(−ln(1−p));
  // exponential: x_p = location − scale·ln p.
  double location = 0, scale = 0;
  // Root mean square of the differences between the sorted sample and the
  // curve at the empirical frequencies, in the sample's unit.
  double rmse = 0;

  double Quantile(double p) const;
  // The parameters in words: "均值=1.234 Cv=0.345 Cs=1.21 (Cs/Cv=3.51)".
  QString ParameterText() const;
};

// Φ at the empirical frequencies of n years for one Cs, computed once and
// shared by every duration of a sample (they all have the same n): the
// gamma quantile is the costly part of the fit.
class PearsonFactorCache {
 public:
  const std::vector<double>& Factors(int n, double cs);

 private:
  std::map<std::pair<int, double>, std::vector<double>> cache_;
};

// Fits to `values` (any order). Throws NimbrelleError when the values do not
// vary or are fewer than three.
FittedDistribution FitPearsonIII(const std::vector<double>& values, const CsRule& rule,
                                 PearsonFactorCache* cache = nullptr);
FittedDistribution FitGumbel(const std::vector<double>& values);
FittedDistribution FitExponential(const std::vector<double>& values);

// Which distribution gives the table: one forced, or the best fit.
enum class DistributionChoice { Best, PearsonIII, Gumbel, Exponential };
// "p3", "gumbel", "exp", "best"; false for another text.
bool DistributionChoiceFromKey(const QString& key, DistributionChoice& choice);

// Pearson III is kept unless another fits clearly better: within this factor
// of the smallest error it counts as close.
constexpr double kCloseFit = 1.05;

// The distribution `choice` names, or for Best the one with the smallest
// error, Pearson III when it is within kCloseFit of it.
Distribution ChooseDistribution(const std::array<FittedDistribution, 3>& fits, DistributionChoice choice);

// The analysis of one duration.
struct DurationFrequency {
  double duration = 0;         // minutes
  std::vector<double> sorted;  // the sample, largest first (mm/min)
  SampleMoments moments;
  std::array<FittedDistribution, 3> fits;  // in the order of kDistributions
  Distribution chosen = Distribution::PearsonIII;

  const FittedDistribution& fit(Distribution d) const { return fits[std::size_t(d)]; }
  const FittedDistribution& chosenFit() const { return fit(chosen); }
};

DurationFrequency AnalyseDuration(double duration, const std::vector<double>& values, DistributionChoice choice,
                                  const CsRule& rule, PearsonFactorCache* cache = nullptr);
