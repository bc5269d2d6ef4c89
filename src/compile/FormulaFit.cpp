#include "compile/FormulaFit.h"

#include "base/NimbrelleError.h"
#include "formula/NumberText.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <functional>
#include <unsupported/Eigen/LevenbergMarquardt>

namespace {

// Residuals r(x) and, when asked, their Jacobian.
using ResidualFunction = std::function<void(const Eigen::VectorXd& x, Eigen::VectorXd& r, Eigen::MatrixXd* J)>;

struct LeastSquaresFunctor : Eigen::DenseFunctor<double> {
  LeastSquaresFunctor(int inputs, int values, ResidualFunction f)
      : Eigen::DenseFunctor<double>(inputs, values), residuals(std::move(f)) {}
  int operator()(const InputType& x, ValueType& r) const {
    residuals(x, r, nullptr);
    return 0;
  }
  int df(const InputType& x, JacobianType& J) const {
    ValueType r(values());
    residuals(x, r, &J);
    return 0;
  }
  ResidualFunction residuals;
};

// Levenberg–Marquardt from x; returns the sum of squares at the end.
double Refine(Eigen::VectorXd& x, int values, const ResidualFunction& f) {
  LeastSquaresFunctor functor(int(x.size()), values, f);
  Eigen::LevenbergMarquardt<LeastSquaresFunctor> lm(functor);
  lm.setMaxfev(400 * int(x.size() + 1));
  lm.setXtol(1e-13);
  lm.setFtol(1e-15);
  lm.minimize(x);
  Eigen::VectorXd r(values);
  f(x, r, nullptr);
  return r.allFinite() ? r.squaredNorm() : INFINITY;
}

// Residuals where (t + b) is not positive: far larger than any fit's, so that
// a step there is refused.
constexpr double kOutside = 1e3;

// Half away from zero: b may be negative.
double Round3(double v) { return std::round(v * 1000) / 1000; }
// The coefficient as published is 167A (or 167A1) to three decimals.
double RoundA(double A) { return Round3(167 * A) / 167; }

// Candidate values of b for the starting points: from just above −t_min to
// well beyond the b of any published formula.
std::vector<double> BGrid(double tMin) {
  std::vector<double> grid;
  for (double f : {0.8, 0.5, 0.25})
    if (tMin > 0) grid.push_back(-f * tMin);
  for (double b : {0.0,  1.0,  2.0,  3.0,  4.0,  6.0,  8.0,  10.0, 12.0, 15.0,
                   18.0, 22.0, 26.0, 30.0, 35.0, 40.0, 50.0, 60.0, 80.0, 100.0})
    grid.push_back(b);
  return grid;
}

// Straight line y = a + s·x by least squares.
std::pair<double, double> LogLine(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = double(x.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    sx += x[k];
    sy += y[k];
    sxx += x[k] * x[k];
    sxy += x[k] * y[k];
  }
  const double den = n * sxx - sx * sx;
  const double s = den != 0 ? (n * sxy - sx * sy) / den : 0;
  return {(sy - s * sx) / n, s};
}

// The points of a general fit: (P, t, i).
struct Point {
  double lgP, t, i;
};

std::vector<Point> PointsInRange(const FrequencyTable& table, double pMin, double pMax) {
  std::vector<Point> points;
  for (std::size_t p = 0; p < table.periods.size(); ++p) {
    const double P = table.periods[p];
    if (P < pMin - 1e-9 || P > pMax + 1e-9) continue;
    for (std::size_t d = 0; d < table.durations.size(); ++d)
      points.push_back({std::log10(P), table.durations[d], table.at(p, d)});
  }
  return points;
}

double TMin(const std::vector<double>& durations) { return *std::min_element(durations.begin(), durations.end()); }

// --- single return period: x = (A, b, n) ---

ResidualFunction SingleResiduals(const std::vector<double>& t, const std::vector<double>& i) {
  return [&t, &i](const Eigen::VectorXd& x, Eigen::VectorXd& r, Eigen::MatrixXd* J) {
    for (std::size_t k = 0; k < t.size(); ++k) {
      const Eigen::Index row = Eigen::Index(k);
      const double base = t[k] + x[1];
      if (!(base > 0)) {
        r[row] = kOutside;
        if (J) J->row(row).setZero();
        continue;
      }
      const double g = std::pow(base, -x[2]);
      r[row] = x[0] * g - i[k];
      if (J) {
        (*J)(row, 0) = g;
        (*J)(row, 1) = -x[2] * x[0] * g / base;
        (*J)(row, 2) = -x[0] * g * std::log(base);
      }
    }
  };
}

// The best A for given b and n (the model is linear in A).
double BestA(const std::vector<double>& t, const std::vector<double>& i, double b, double n) {
  double sig = 0, sgg = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const double g = std::pow(t[k] + b, -n);
    sig += i[k] * g;
    sgg += g * g;
  }
  return sgg > 0 ? sig / sgg : 0;
}

// --- general formula: x = (A1, C, b, n) ---

ResidualFunction GeneralResiduals(const std::vector<Point>& pts) {
  return [&pts](const Eigen::VectorXd& x, Eigen::VectorXd& r, Eigen::MatrixXd* J) {
    for (std::size_t k = 0; k < pts.size(); ++k) {
      const Eigen::Index row = Eigen::Index(k);
      const Point& p = pts[k];
      const double base = p.t + x[2];
      if (!(base > 0)) {
        r[row] = kOutside;
        if (J) J->row(row).setZero();
        continue;
      }
      const double g = std::pow(base, -x[3]);
      const double h = 1 + x[1] * p.lgP;
      const double model = x[0] * h * g;
      r[row] = model - p.i;
      if (J) {
        (*J)(row, 0) = h * g;
        (*J)(row, 1) = x[0] * p.lgP * g;
        (*J)(row, 2) = -x[3] * model / base;
        (*J)(row, 3) = -model * std::log(base);
      }
    }
  };
}

// For given b and n the general formula is linear in A1 and D = A1·C.
bool BestA1C(const std::vector<Point>& pts, double b, double n, double& A1, double& C) {
  double s11 = 0, s12 = 0, s22 = 0, r1 = 0, r2 = 0;
  for (const Point& p : pts) {
    const double base = p.t + b;
    if (!(base > 0)) return false;
    const double g = std::pow(base, -n);
    const double u = g, v = g * p.lgP;
    s11 += u * u;
    s12 += u * v;
    s22 += v * v;
    r1 += u * p.i;
    r2 += v * p.i;
  }
  const double det = s11 * s22 - s12 * s12;
  if (!(std::fabs(det) > 0)) return false;
  const double a = (r1 * s22 - r2 * s12) / det;
  const double D = (s11 * r2 - s12 * r1) / det;
  // A1 ≤ 0 is no formula: the caller keeps what it had.
  if (!(a > 0)) return false;
  A1 = a;
  C = D / a;
  return true;
}

double GeneralSse(const std::vector<Point>& pts, const Eigen::VectorXd& x) {
  Eigen::VectorXd r(Eigen::Index(pts.size()));
  GeneralResiduals(pts)(x, r, nullptr);
  return r.allFinite() ? r.squaredNorm() : INFINITY;
}

}  // namespace

double SinglePeriodFormula::Intensity(double t) const { return A / std::pow(t + b, n); }

double GeneralFormula::Intensity(double P, double t) const { return A1 * (1 + C * std::log10(P)) / std::pow(t + b, n); }

QString CoefficientText(double value) { return QString::number(Round3(value), 'f', kCoefficientDecimals); }

double SumOfSquares(const SinglePeriodFormula& f, const std::vector<double>& durations,
                    const std::vector<double>& intensities) {
  double s = 0;
  for (std::size_t k = 0; k < durations.size(); ++k) {
    const double r = f.Intensity(durations[k]) - intensities[k];
    s += r * r;
  }
  return s;
}

double SumOfSquares(const GeneralFormula& f, const FrequencyTable& table) {
  double s = 0;
  for (const Point& p : PointsInRange(table, f.pMin, f.pMax)) {
    const double r = f.Intensity(std::pow(10, p.lgP), p.t) - p.i;
    s += r * r;
  }
  return s;
}

SinglePeriodFormula FitSinglePeriod(double P, const std::vector<double>& durations,
                                    const std::vector<double>& intensities) {
  const std::vector<double>& t = durations;
  const std::vector<double>& i = intensities;
  if (t.size() < 3 || t.size() != i.size())
    throw NimbrelleError(QStringLiteral("P=%1年的历时太少，无法拟合公式").arg(NumberText::Plain(P)));
  for (double v : i)
    if (!(v > 0)) throw NimbrelleError(QStringLiteral("P=%1年的雨强必须大于0").arg(NumberText::Plain(P)));
  const int m = int(t.size());
  const ResidualFunction residuals = SingleResiduals(t, i);
  const auto sse = [&](const Eigen::VectorXd& x) {
    Eigen::VectorXd r(m);
    residuals(x, r, nullptr);
    return r.allFinite() ? r.squaredNorm() : INFINITY;
  };

  // Starting points: for each b the line ln i = ln A − n·ln(t+b).
  std::vector<std::pair<double, Eigen::VectorXd>> starts;
  std::vector<double> lnI;
  for (double v : i) lnI.push_back(std::log(v));
  for (double b : BGrid(TMin(t))) {
    std::vector<double> lnT;
    for (double v : t) lnT.push_back(std::log(v + b));
    const auto [lnA, slope] = LogLine(lnT, lnI);
    Eigen::VectorXd x(3);
    x << 0, b, -slope;
    x[0] = BestA(t, i, b, x[2]);
    const double s = sse(x);
    if (std::isfinite(s)) starts.emplace_back(s, x);
  }
  if (starts.empty()) throw NimbrelleError(QStringLiteral("P=%1年找不到公式的初值").arg(NumberText::Plain(P)));
  std::sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Eigen::VectorXd best;
  double bestSse = INFINITY;
  for (std::size_t k = 0; k < std::min<std::size_t>(4, starts.size()); ++k) {
    Eigen::VectorXd x = starts[k].second;
    const double s = Refine(x, m, residuals);
    if (s < bestSse && x[0] > 0) {
      bestSse = s;
      best = x;
    }
  }
  if (!std::isfinite(bestSse)) throw NimbrelleError(QStringLiteral("P=%1年的公式拟合失败").arg(NumberText::Plain(P)));

  // Rounded to the published digits in turn, the coefficients not yet
  // rounded fitted again each time: n first (its rounding matters most).
  SinglePeriodFormula f;
  f.P = P;
  f.n = Round3(best[2]);
  {
    Eigen::VectorXd x(2);
    x << best[0], best[1];
    const double n = f.n;
    Refine(x, m, [&](const Eigen::VectorXd& y, Eigen::VectorXd& r, Eigen::MatrixXd* J) {
      Eigen::VectorXd full(3);
      full << y[0], y[1], n;
      if (!J) return residuals(full, r, nullptr);
      Eigen::MatrixXd Jfull(m, 3);
      residuals(full, r, &Jfull);
      *J = Jfull.leftCols(2);
    });
    f.b = Round3(x[1]);
  }
  f.A = RoundA(BestA(t, i, f.b, f.n));
  return f;
}

GeneralFormula FitGeneral(const FrequencyTable& table, double pMin, double pMax,
                          const std::vector<SinglePeriodFormula>& singles) {
  const std::vector<Point> pts = PointsInRange(table, pMin, pMax);
  int periods = 0;
  for (double P : table.periods)
    if (P >= pMin - 1e-9 && P <= pMax + 1e-9) ++periods;
  if (periods < 2)
    throw NimbrelleError(QStringLiteral("P=%1–%2年的范围内表中只有%3个重现期，至少需要2个才能拟合总公式")
                             .arg(NumberText::Plain(pMin), NumberText::Plain(pMax))
                             .arg(periods));
  for (const Point& p : pts)
    if (!(p.i > 0)) throw NimbrelleError(QStringLiteral("表中的雨强必须大于0"));
  const int m = int(pts.size());
  const ResidualFunction residuals = GeneralResiduals(pts);

  std::vector<std::pair<double, Eigen::VectorXd>> starts;
  const auto addStart = [&](double A1, double C, double b, double n) {
    Eigen::VectorXd x(4);
    x << A1, C, b, n;
    const double s = GeneralSse(pts, x);
    if (std::isfinite(s) && A1 > 0) starts.emplace_back(s, x);
  };
  // A grid over b and C, each with the line ln(i/(1+C·lgP)) = ln A1 − n·ln(t+b).
  for (double b : BGrid(TMin(table.durations))) {
    std::vector<double> lnT;
    for (const Point& p : pts) lnT.push_back(std::log(p.t + b));
    for (double C : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.2, 1.4, 1.7, 2.0, 2.5}) {
      std::vector<double> y;
      bool ok = true;
      for (const Point& p : pts) {
        const double h = 1 + C * p.lgP;
        if (!(h > 0)) ok = false;
        y.push_back(ok ? std::log(p.i / h) : 0);
      }
      if (!ok) continue;
      const auto [lnA1, slope] = LogLine(lnT, y);
      double A1 = std::exp(lnA1);
      double c = C;
      // The best A1 and C for that b and n: the model is linear in A1 and A1·C.
      if (!BestA1C(pts, b, -slope, A1, c)) c = C;
      addStart(A1, c, b, -slope);
    }
  }
  // The b and n of each single-period formula in the range, with their best A1 and C.
  for (const SinglePeriodFormula& s : singles) {
    if (s.P < pMin - 1e-9 || s.P > pMax + 1e-9) continue;
    double A1 = 0, C = 0;
    if (BestA1C(pts, s.b, s.n, A1, C)) addStart(A1, C, s.b, s.n);
  }
  if (starts.empty()) throw NimbrelleError(QStringLiteral("找不到总公式的初值"));
  std::sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // Levenberg–Marquardt from the best starts whose b differ: neighbours on
  // the grid lead to the same optimum.
  constexpr std::size_t kStarts = 8;
  std::vector<Eigen::VectorXd> chosen;
  for (const auto& [s, x] : starts) {
    bool near = false;
    for (const Eigen::VectorXd& c : chosen)
      if (std::fabs(c[2] - x[2]) < 0.5 && std::fabs(c[1] - x[1]) < 0.05) near = true;
    if (!near) chosen.push_back(x);
    if (chosen.size() == kStarts) break;
  }
  Eigen::VectorXd best;
  double bestSse = INFINITY;
  for (Eigen::VectorXd x : chosen) {
    const double s = Refine(x, m, residuals);
    if (s < bestSse && x[0] > 0) {
      bestSse = s;
      best = x;
    }
  }
  if (!std::isfinite(bestSse)) throw NimbrelleError(QStringLiteral("总公式拟合失败"));

  GeneralFormula f;
  f.pMin = pMin;
  f.pMax = pMax;
  // Rounded in turn as the single-period formulas: n, then b, then C, then A1,
  // the coefficients not yet rounded fitted again after each.
  f.n = Round3(best[3]);
  {
    Eigen::VectorXd x(3);
    x << best[0], best[1], best[2];
    const double n = f.n;
    Refine(x, m, [&](const Eigen::VectorXd& y, Eigen::VectorXd& r, Eigen::MatrixXd* J) {
      Eigen::VectorXd full(4);
      full << y[0], y[1], y[2], n;
      if (!J) return residuals(full, r, nullptr);
      Eigen::MatrixXd Jfull(m, 4);
      residuals(full, r, &Jfull);
      *J = Jfull.leftCols(3);
    });
    f.b = Round3(x[2]);
    f.A1 = x[0];
    f.C = x[1];
  }
  double A1 = f.A1, C = f.C;
  if (BestA1C(pts, f.b, f.n, A1, C)) f.C = C;
  f.C = Round3(f.C);
  // With b, n and C fixed the model is linear in A1.
  double sig = 0, sgg = 0;
  for (const Point& p : pts) {
    const double g = (1 + f.C * p.lgP) * std::pow(p.t + f.b, -f.n);
    sig += p.i * g;
    sgg += g * g;
  }
  f.A1 = RoundA(sgg > 0 ? sig / sgg : A1);
  return f;
}
