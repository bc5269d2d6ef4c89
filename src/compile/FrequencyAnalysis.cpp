#include "compile/FrequencyAnalysis.h"

#include "base/NimbrelleError.h"
#include "formula/NumberText.h"

#include <algorithm>
#include <boost/math/distributions/exponential.hpp>
#include <boost/math/distributions/extreme_value.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/tools/minima.hpp>
#include <cmath>
#include <functional>
#include <numeric>

namespace {

// Below this skewness the gamma quantile's shape 4/Cs² is so large that the
// normal quantile is the same to far more digits than any sample holds.
constexpr double kNormalCs = 1e-3;

std::vector<double> Descending(const std::vector<double>& values) {
  std::vector<double> x = values;
  std::sort(x.begin(), x.end(), std::greater<double>());
  return x;
}

void CheckSample(const std::vector<double>& x) {
  if (x.size() < 3) throw NimbrelleError(QStringLiteral("样本太少，无法进行频率分析"));
  for (double v : x)
    if (!std::isfinite(v)) throw NimbrelleError(QStringLiteral("样本中有无效的数值"));
  if (x.front() - x.back() <= 1e-12 * std::max(1.0, std::fabs(x.front())))
    throw NimbrelleError(QStringLiteral("样本各值全部相同，无法进行频率分析"));
}

// Least squares x ≈ a + b·z; returns the sum of squared differences.
struct Line {
  double a = 0, b = 0, sse = 0;
};
Line FitLine(const std::vector<double>& x, const std::vector<double>& z) {
  const double n = double(x.size());
  const double mx = std::accumulate(x.begin(), x.end(), 0.0) / n;
  const double mz = std::accumulate(z.begin(), z.end(), 0.0) / n;
  double sxz = 0, szz = 0, sxx = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxz += (x[i] - mx) * (z[i] - mz);
    szz += (z[i] - mz) * (z[i] - mz);
    sxx += (x[i] - mx) * (x[i] - mx);
  }
  Line l;
  l.b = szz > 0 ? sxz / szz : 0;
  l.a = mx - l.b * mz;
  l.sse = std::max(0.0, sxx - l.b * sxz);
  return l;
}

std::vector<double> Frequencies(int n) {
  std::vector<double> p(static_cast<std::size_t>(n));
  for (int m = 1; m <= n; ++m) p[std::size_t(m - 1)] = EmpiricalFrequency(m, n);
  return p;
}

// The quantiles of a standard distribution at the empirical frequencies.
template <class Quantile>
std::vector<double> StandardQuantiles(int n, Quantile quantile) {
  std::vector<double> z;
  for (double p : Frequencies(n)) z.push_back(quantile(p));
  return z;
}

double Rmse(double sse, std::size_t n) { return std::sqrt(sse / double(n)); }

// Minimises f over a grid and then between the neighbours of the grid's best
// point (Brent's method). `extra` are further candidates (the moment estimate).
double MinimiseOnGrid(const std::function<double(double)>& f, const std::vector<double>& grid,
                      const std::vector<double>& extra) {
  std::vector<double> points = grid;
  for (double e : extra)
    if (std::isfinite(e) && e > grid.front() && e < grid.back()) points.push_back(e);
  std::sort(points.begin(), points.end());
  std::size_t best = 0;
  double bestValue = INFINITY;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const double v = f(points[k]);
    if (v < bestValue) {
      bestValue = v;
      best = k;
    }
  }
  const double lo = points[best == 0 ? 0 : best - 1];
  const double hi = points[std::min(best + 1, points.size() - 1)];
  if (hi <= lo) return points[best];
  std::uintmax_t iterations = 60;
  const auto found = boost::math::tools::brent_find_minima(f, lo, hi, 16, iterations);
  return found.second <= bestValue ? found.first : points[best];
}

}  // namespace

QString DistributionName(Distribution d) {
  switch (d) {
    case Distribution::PearsonIII: return QStringLiteral("皮尔逊Ⅲ型");
    case Distribution::Gumbel: return QStringLiteral("耿贝尔");
    case Distribution::Exponential: return QStringLiteral("指数");
  }
  return QString();
}

QString DistributionKey(Distribution d) {
  switch (d) {
    case Distribution::PearsonIII: return QStringLiteral("p3");
    case Distribution::Gumbel: return QStringLiteral("gumbel");
    case Distribution::Exponential: return QStringLiteral("exp");
  }
  return QString();
}

bool DistributionChoiceFromKey(const QString& key, DistributionChoice& choice) {
  const QString k = key.trimmed().toLower();
  if (k == QLatin1String("best"))
    choice = DistributionChoice::Best;
  else if (k == QLatin1String("p3"))
    choice = DistributionChoice::PearsonIII;
  else if (k == QLatin1String("gumbel"))
    choice = DistributionChoice::Gumbel;
  else if (k == QLatin1String("exp"))
    choice = DistributionChoice::Exponential;
  else
    return false;
  return true;
}

double EmpiricalFrequency(int m, int n) { return double(m) / double(n + 1); }

double ProbabilityPaperX(double p) {
  return boost::math::quantile(boost::math::normal_distribution<double>(), std::clamp(p, 1e-9, 1 - 1e-9));
}

double ProbabilityAtPaperX(double x) { return boost::math::cdf(boost::math::normal_distribution<double>(), x); }

double PearsonIIIFactor(double p, double cs) {
  if (!(p > 0 && p < 1) || !std::isfinite(cs))
    throw NimbrelleError(QStringLiteral("频率因子的参数有误：P=%1，Cs=%2").arg(p).arg(cs));
  try {
    if (std::fabs(cs) < kNormalCs)
      return boost::math::quantile(boost::math::complement(boost::math::normal_distribution<double>(), p));
    const double shape = 4.0 / (cs * cs);
    const double root = std::sqrt(shape);
    if (cs > 0) return (boost::math::gamma_q_inv(shape, p) - shape) / root;
    // Skewed to the left: the mirror image of Cs > 0 at 1 − p.
    return -(boost::math::gamma_p_inv(shape, p) - shape) / root;
  } catch (const std::exception&) {
    throw NimbrelleError(QStringLiteral("无法计算Cs=%1时频率%2的频率因子").arg(cs).arg(p));
  }
}

SampleMoments MomentsOf(const std::vector<double>& values) {
  SampleMoments m;
  const std::size_t n = values.size();
  if (n == 0) return m;
  m.mean = std::accumulate(values.begin(), values.end(), 0.0) / double(n);
  if (n < 2 || m.mean == 0) return m;
  double s2 = 0, s3 = 0;
  for (double v : values) {
    const double k = v / m.mean - 1;
    s2 += k * k;
    s3 += k * k * k;
  }
  m.cv = std::sqrt(s2 / double(n - 1));
  if (n > 3 && m.cv > 0) m.cs = s3 / (double(n - 3) * m.cv * m.cv * m.cv);
  return m;
}

const std::vector<double>& PearsonFactorCache::Factors(int n, double cs) {
  auto& slot = cache_[{n, cs}];
  if (slot.empty())
    for (double p : Frequencies(n)) slot.push_back(PearsonIIIFactor(p, cs));
  return slot;
}

double FittedDistribution::Quantile(double p) const {
  switch (kind) {
    case Distribution::PearsonIII: return mean * (1 + cv * PearsonIIIFactor(p, cs));
    case Distribution::Gumbel:
      return location + scale * boost::math::quantile(
                                    boost::math::complement(boost::math::extreme_value_distribution<double>(), p));
    case Distribution::Exponential:
      return location +
             scale * boost::math::quantile(boost::math::complement(boost::math::exponential_distribution<double>(), p));
  }
  return 0;
}

QString FittedDistribution::ParameterText() const {
  const auto g = [](double v, int d) { return QString::number(v, 'f', d); };
  switch (kind) {
    case Distribution::PearsonIII:
      return QStringLiteral("均值=%1 Cv=%2 Cs=%3 (Cs/Cv=%4)")
          .arg(g(mean, 4), g(cv, 3), g(cs, 3), cv > 0 ? g(cs / cv, 2) : QStringLiteral("-"));
    case Distribution::Gumbel: return QStringLiteral("μ=%1 α=%2").arg(g(location, 4), g(scale, 4));
    case Distribution::Exponential: return QStringLiteral("x0=%1 β=%2").arg(g(location, 4), g(scale, 4));
  }
  return QString();
}

FittedDistribution FitPearsonIII(const std::vector<double>& values, const CsRule& rule, PearsonFactorCache* cache) {
  const std::vector<double> x = Descending(values);
  CheckSample(x);
  const int n = int(x.size());
  PearsonFactorCache own;
  PearsonFactorCache& factors = cache ? *cache : own;
  const SampleMoments moments = MomentsOf(x);
  FittedDistribution f;
  f.kind = Distribution::PearsonIII;
  double sse = 0;
  if (rule.free) {
    // x = mean + mean·Cv·Φ(Cs): for a given Cs a straight line in Φ, so the
    // search is over Cs alone, each step a linear least-squares fit.
    const auto cost = [&](double cs) {
      const Line l = FitLine(x, factors.Factors(n, cs));
      return l.b > 0 && l.a > 0 ? l.sse : INFINITY;
    };
    static const std::vector<double> grid = {0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.5, 3, 3.5, 4, 5, kMaxCs};
    f.cs = MinimiseOnGrid(cost, grid, {moments.cs});
    const Line l = FitLine(x, factors.Factors(n, f.cs));
    f.mean = l.a;
    f.cv = l.b / l.a;
    sse = l.sse;
  } else {
    if (!(rule.ratio > 0)) throw NimbrelleError(QStringLiteral("Cs/Cv必须大于0"));
    // x = mean·(1 + Cv·Φ(ratio·Cv)): for a given Cv a line through the
    // origin in (1 + Cv·Φ), so the search is over Cv alone.
    const double maxCv = std::min(kMaxCv, kMaxCs / rule.ratio);
    const auto solve = [&](double cv, double& mean) {
      const std::vector<double>& z = factors.Factors(n, rule.ratio * cv);
      double sxg = 0, sgg = 0, sxx = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        const double g = 1 + cv * z[i];
        sxg += x[i] * g;
        sgg += g * g;
        sxx += x[i] * x[i];
      }
      mean = sgg > 0 ? sxg / sgg : 0;
      return mean > 0 ? std::max(0.0, sxx - sxg * mean) : INFINITY;
    };
    const auto cost = [&](double cv) {
      double mean = 0;
      return solve(cv, mean);
    };
    std::vector<double> grid;
    for (double cv : {0.02, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4, 0.5, 0.6, 0.8, 1.0, 1.3, 1.6, 2.0, 2.5, 3.0})
      if (cv < maxCv) grid.push_back(cv);
    grid.push_back(maxCv);
    f.cv = MinimiseOnGrid(cost, grid, {moments.cv});
    f.cs = rule.ratio * f.cv;
    sse = solve(f.cv, f.mean);
  }
  f.rmse = Rmse(sse, x.size());
  return f;
}

FittedDistribution FitGumbel(const std::vector<double>& values) {
  const std::vector<double> x = Descending(values);
  CheckSample(x);
  const boost::math::extreme_value_distribution<double> standard;
  const Line l = FitLine(x, StandardQuantiles(int(x.size()), [&](double p) {
                           return boost::math::quantile(boost::math::complement(standard, p));
                         }));
  FittedDistribution f;
  f.kind = Distribution::Gumbel;
  f.location = l.a;
  f.scale = l.b;
  f.rmse = Rmse(l.sse, x.size());
  return f;
}

FittedDistribution FitExponential(const std::vector<double>& values) {
  const std::vector<double> x = Descending(values);
  CheckSample(x);
  const boost::math::exponential_distribution<double> standard;
  const Line l = FitLine(x, StandardQuantiles(int(x.size()), [&](double p) {
                           return boost::math::quantile(boost::math::complement(standard, p));
                         }));
  FittedDistribution f;
  f.kind = Distribution::Exponential;
  f.location = l.a;
  f.scale = l.b;
  f.rmse = Rmse(l.sse, x.size());
  return f;
}

DurationFrequency AnalyseDuration(double duration, const std::vector<double>& values, DistributionChoice choice,
                                  const CsRule& rule, PearsonFactorCache* cache) {
  DurationFrequency d;
  d.duration = duration;
  d.sorted = Descending(values);
  d.moments = MomentsOf(values);
  const QString where = QStringLiteral("%1分钟：").arg(NumberText::Plain(duration));
  try {
    d.fits[std::size_t(Distribution::PearsonIII)] = FitPearsonIII(values, rule, cache);
    d.fits[std::size_t(Distribution::Gumbel)] = FitGumbel(values);
    d.fits[std::size_t(Distribution::Exponential)] = FitExponential(values);
  } catch (const NimbrelleError& e) {
    throw NimbrelleError(where + e.message());
  }
  d.chosen = ChooseDistribution(d.fits, choice);
  return d;
}

Distribution ChooseDistribution(const std::array<FittedDistribution, 3>& fits, DistributionChoice choice) {
  switch (choice) {
    case DistributionChoice::PearsonIII: return Distribution::PearsonIII;
    case DistributionChoice::Gumbel: return Distribution::Gumbel;
    case DistributionChoice::Exponential: return Distribution::Exponential;
    case DistributionChoice::Best: break;
  }
  double best = INFINITY;
  for (const FittedDistribution& f : fits) best = std::min(best, f.rmse);
  if (fits[std::size_t(Distribution::PearsonIII)].rmse <= best * kCloseFit) return Distribution::PearsonIII;
  for (Distribution k : kDistributions)
    if (fits[std::size_t(k)].rmse == best) return k;
  return Distribution::PearsonIII;
}
