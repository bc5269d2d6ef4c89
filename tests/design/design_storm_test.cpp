// The Chicago design storm: the Keifer–Chu and alternating-block forms, the one
// formula a storm takes its depths from, the depth it keeps, its single peak,
// and the SWMM text it writes.
#include "DesignFixture.h"
#include "SwmmGrammar.h"
#include "base/NimbrelleError.h"
#include "design/DesignStorm.h"

#include <cmath>
#include <functional>
#include <set>

using namespace DesignFixture;

namespace {

// The depth of the k blocks around the peak, as the layout orders them.
double WindowDepth(const DesignStorm& s, int k) {
  const std::vector<int> order = ChicagoOrder(int(s.blocks.size()), s.peakRatio);
  int lo = order[0], hi = order[0];
  for (int j = 0; j < k; ++j) {
    lo = std::min(lo, order[std::size_t(j)]);
    hi = std::max(hi, order[std::size_t(j)]);
  }
  EXPECT_EQ(hi - lo + 1, k) << "the first " << k << " blocks are not one window";
  double sum = 0;
  for (int b = lo; b <= hi; ++b) sum += s.blocks[std::size_t(b)].depthMm;
  return sum;
}

TEST(ChicagoLayout, EveryPrefixIsOneWindowKeepingThePeakAtR) {
  for (double r : {0.05, 0.2, 0.4, 0.5, 0.73, 0.95}) {
    for (int n : {1, 2, 3, 7, 24, 120, 1440}) {
      const std::vector<int> order = ChicagoOrder(n, r);
      ASSERT_EQ(int(order.size()), n);
      std::set<int> seen(order.begin(), order.end());
      ASSERT_EQ(int(seen.size()), n) << "r " << r << " n " << n;
      EXPECT_EQ(*seen.begin(), 0);
      EXPECT_EQ(*seen.rbegin(), n - 1);
      int lo = order[0], hi = order[0];
      for (int k = 1; k <= n; ++k) {
        lo = std::min(lo, order[std::size_t(k - 1)]);
        hi = std::max(hi, order[std::size_t(k - 1)]);
        ASSERT_EQ(hi - lo + 1, k) << "r " << r << " n " << n << " k " << k;
        // floor(r·k) of the k blocks lie before the peak.
        ASSERT_EQ(order[0] - lo, int(std::floor(r * k))) << "r " << r << " n " << n << " k " << k;
      }
    }
  }
}

TEST(ChicagoLayout, DecreasingCumulativeDepthIsRefused) {
  EXPECT_THROW(ChicagoDepths({5.0, 9.0, 8.0}, 0.4), NimbrelleError);
  const std::vector<double> depths = ChicagoDepths({5.0, 9.0, 12.0}, 0.4);
  // Peak at floor(0.4·3) = 1; the second increment joins after it, the third before.
  EXPECT_EQ(depths, (std::vector<double>{3.0, 5.0, 4.0}));
}

class RealStorm : public ::testing::Test {
 protected:
  void SetUp() override { fixture = Real(); }
  std::unique_ptr<IntensityEngine> engine(const QString& province, const QString& city) {
    Choose(*fixture->session, province, city);
    return IntensityEngine::FromSession(*fixture->session);
  }
  std::unique_ptr<TestSupport::Fixture> fixture;
};

TEST_F(RealStorm, AlternatingBlocksKeepTheFormulasDepthForEveryWindowAroundThePeak) {
  auto e = engine(QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  // The formula itself, written out: q = 2001(1+0.811lgP)/(t+8)^0.711, H = q·0.006·t.
  const auto H = [](double p, double t) {
    return 2001 * (1 + 0.811 * std::log10(p)) / std::pow(t + 8, 0.711) * 0.006 * t;
  };
  for (int step : {5, 1}) {
    const DesignStorm s = BuildChicagoStorm(*e, 2, 120, step, 0.4, StormMethod::AlternatingBlocks);
    ASSERT_EQ(int(s.blocks.size()), 120 / step);
    EXPECT_NEAR(s.totalDepth(), H(2, 120), 0.01) << "step " << step;
    for (int k = 1; k <= int(s.blocks.size()); ++k)
      ASSERT_NEAR(WindowDepth(s, k), H(2, k * step), 1e-9) << "step " << step << " window " << k;
    // The peak block is the largest and sits where r puts it.
    EXPECT_EQ(s.peakIndex, int(std::floor(0.4 * (120 / step))));
    for (const StormBlock& b : s.blocks) EXPECT_LE(b.depthMm, s.blocks[std::size_t(s.peakIndex)].depthMm);
  }
}

TEST_F(RealStorm, BadArgumentsAndMissingIntensitiesAreRefusedInWords) {
  auto e = engine(QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  struct Case {
    double p;
    int duration, step;
    double r;
  };
  for (const Case& c : {Case{2, 120, 7, 0.4}, Case{2, 120, 0, 0.4}, Case{2, 120, 5, 0}, Case{2, 120, 5, 1},
                        Case{0, 120, 5, 0.4}, Case{2, 1445, 5, 0.4}}) {
    try {
      BuildChicagoStorm(*e, c.p, c.duration, c.step, c.r);
      ADD_FAILURE() << "accepted duration " << c.duration << " step " << c.step << " r " << c.r;
    } catch (const NimbrelleError& error) {
      EXPECT_FALSE(error.message().isEmpty());
    }
  }
  // A city whose only formula stops at 60 minutes: no storm longer than that.
  auto f = Open({TestSupport::StormRow(1, QStringLiteral("测试省"), QStringLiteral("测试市"), 4369,
                                       QStringLiteral("2001"), QStringLiteral("0.811"), QString(), QStringLiteral("8"),
                                       QStringLiteral("0.711"), QStringLiteral("T≤60"), QStringLiteral("t≤60")),
                 QStringLiteral("INSERT INTO autocity VALUES (1, '测试省', '测试市', 2)")});
  Choose(*f->session, QStringLiteral("测试省"), QStringLiteral("测试市"));
  auto limited = IntensityEngine::FromSession(*f->session);
  EXPECT_NO_THROW(BuildChicagoStorm(*limited, 2, 60, 5, 0.4));
  try {
    BuildChicagoStorm(*limited, 2, 120, 5, 0.4);
    ADD_FAILURE() << "a storm was built past the formula's durations";
  } catch (const NimbrelleError& error) {
    // The storm's formula is the one of its whole duration, and there is none.
    EXPECT_TRUE(error.message().contains(QStringLiteral("t=120分钟"))) << error.message().toStdString();
    EXPECT_TRUE(error.message().contains(QStringLiteral("没有对应的公式"))) << error.message().toStdString();
  }
}

TEST_F(RealStorm, SwmmSectionsFollowTheInputGrammarAndCarryTheStorm) {
  auto e = engine(QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  for (int step : {5, 1}) {
    const int duration = step == 1 ? 1440 : 120;
    const DesignStorm s = BuildChicagoStorm(*e, 2, duration, step, 0.4);
    const QString text = SwmmTimeseries(s, QStringLiteral("TS_P2")) + u'\n' +
                         SwmmRaingage(s, QStringLiteral("RG1"), QStringLiteral("TS_P2"));
    const SwmmGrammar::Input in = SwmmGrammar::Parse(text);
    ASSERT_TRUE(in.error.isEmpty()) << in.error.toStdString();
    ASSERT_TRUE(in.series.contains(QStringLiteral("TS_P2")));
    const auto& points = in.series[QStringLiteral("TS_P2")];
    ASSERT_EQ(points.size(), s.blocks.size() + 1);
    double depth = 0;
    for (std::size_t i = 0; i < s.blocks.size(); ++i) {
      EXPECT_NEAR(points[i].hours * 60, s.blocks[i].startMin, 1e-9);
      EXPECT_NEAR(points[i].value, s.blocks[i].intensityMmPerH(), 0.0005);
      depth += points[i].value * step / 60.0;  // mm/h over the step
    }
    EXPECT_NEAR(points.back().hours * 60, duration, 1e-9);
    EXPECT_EQ(points.back().value, 0);
    EXPECT_NEAR(depth, s.totalDepth(), 0.01);
    const SwmmGrammar::Gauge g = in.gauges.value(QStringLiteral("RG1"));
    EXPECT_EQ(g.form, QStringLiteral("INTENSITY"));
    EXPECT_NEAR(g.intervalHours * 60, step, 1e-9);
    EXPECT_EQ(g.series, QStringLiteral("TS_P2"));
  }
  EXPECT_EQ(SwmmTime(0), QStringLiteral("0:00"));
  EXPECT_EQ(SwmmTime(65), QStringLiteral("1:05"));
  EXPECT_EQ(SwmmTime(1440), QStringLiteral("24:00"));
}

TEST(SwmmNames, BlanksSemicolonsQuotesAndNonAsciiAreNoNames) {
  for (const char* good : {"TS1", "Storm_P2-120", "a.b"}) EXPECT_TRUE(IsSwmmName(QString::fromUtf8(good))) << good;
  for (const char* bad : {"", "TS 1", "TS;1", "\"TS\"", "[TS]", "雨型"})
    EXPECT_FALSE(IsSwmmName(QString::fromUtf8(bad))) << bad;
  DesignStorm s;
  EXPECT_THROW(SwmmTimeseries(s, QStringLiteral("TS 1")), NimbrelleError);
}

TEST(SwmmGrammarReader, RejectsWhatSwmmWouldReject) {
  // The reader must itself catch faults, or the tests above prove nothing.
  EXPECT_FALSE(SwmmGrammar::Parse("[TIMESERIES]\nTS 0:00 1\nTS 0:00 2\n").error.isEmpty());
  EXPECT_FALSE(SwmmGrammar::Parse("[TIMESERIES]\nTS 0:00\n").error.isEmpty());
  EXPECT_FALSE(SwmmGrammar::Parse("[TIMESERIES]\nTS 0:75 1\n").error.isEmpty());
  EXPECT_FALSE(SwmmGrammar::Parse("[RAINGAGES]\nRG RATE 0:05 1.0 TIMESERIES TS\n").error.isEmpty());
  EXPECT_FALSE(SwmmGrammar::Parse("[RAINGAGES]\nRG INTENSITY 0:05 1.0 TIMESERIES TS\n").error.isEmpty());
  EXPECT_TRUE(SwmmGrammar::Parse("[TIMESERIES]\n;;c\nTS 01/01/2000 0:00 1 0:05 2 ; tail\n").error.isEmpty());
}

TEST(PeakRatios, OnlyPublishedValuesWithTheirSource) {
  const PeakRatio zz = OfficialPeakRatio(QStringLiteral("河南"), QStringLiteral("郑州"));
  EXPECT_TRUE(zz.known);
  EXPECT_DOUBLE_EQ(zz.r, 0.433);
  EXPECT_TRUE(zz.source.contains(QStringLiteral("郑州")));
  EXPECT_FALSE(OfficialPeakRatio(QStringLiteral("北京"), QStringLiteral("北京")).known);
}

TEST(PeakRatios, SuzhouPublishesOneValueForTheShortStormAndOneForTheDay) {
  struct Case {
    int duration;
    double r;
  };
  for (const Case& c : {Case{0, 0.43}, Case{60, 0.43}, Case{180, 0.43}, Case{360, 0.43}, Case{1440, 0.77}}) {
    const PeakRatio sz = OfficialPeakRatio(QStringLiteral("江苏"), QStringLiteral("苏州"), c.duration);
    ASSERT_TRUE(sz.known) << c.duration;
    EXPECT_DOUBLE_EQ(sz.r, c.r) << c.duration;
    EXPECT_TRUE(sz.source.contains(QStringLiteral("苏州市区暴雨强度公式及设计雨型"))) << sz.source.toStdString();
    EXPECT_TRUE(sz.allValues.contains(QStringLiteral("0.43（历时180分钟）"))) << sz.allValues.toStdString();
    EXPECT_TRUE(sz.allValues.contains(QStringLiteral("0.77（历时1440分钟）"))) << sz.allValues.toStdString();
  }
  // A value published for any duration stays the same for every storm.
  EXPECT_DOUBLE_EQ(OfficialPeakRatio(QStringLiteral("河南"), QStringLiteral("郑州"), 1440).r, 0.433);
}

TEST_F(RealStorm, CsvNamesItsMethodAndFormulaThenHasOneRowPerBlock) {
  auto e = engine(QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  const DesignStorm s = BuildChicagoStorm(*e, 2, 120, 5, 0.4);
  const QStringList lines = s.Csv().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 26);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("# 芝加哥雨型 Keifer–Chu法"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("2001"))) << lines[0].toStdString();
  EXPECT_EQ(lines[1], QStringLiteral("start_min,end_min,intensity_mm_per_h,depth_mm"));
  double total = 0;
  for (int i = 2; i < lines.size(); ++i) {
    const QStringList f = lines[i].split(u',');
    ASSERT_EQ(f.size(), 4);
    EXPECT_EQ(f[0].toInt(), (i - 2) * 5);
    EXPECT_EQ(f[1].toInt(), (i - 1) * 5);
    total += f[3].toDouble();
  }
  EXPECT_NEAR(total, s.totalDepth(), 0.01);
  const DesignStorm b = BuildChicagoStorm(*e, 2, 120, 5, 0.4, StormMethod::AlternatingBlocks);
  EXPECT_TRUE(b.Csv().startsWith(QStringLiteral("# 芝加哥雨型 交替块法")));
  EXPECT_TRUE(SwmmTimeseries(s, QStringLiteral("TS")).contains(QStringLiteral("Keifer-Chu")));
  EXPECT_TRUE(SwmmTimeseries(b, QStringLiteral("TS")).contains(QStringLiteral("alternating blocks")));
}

// ---- Keifer–Chu ----

// H(t) = A·t/(t+b)^n, the cumulative depth of i = A/(t+b)^n (mm, minutes).
struct PowerFormula {
  double A, b, n;
  double H(double t) const { return t <= 0 ? 0 : A * t / std::pow(t + b, n); }
  // The instantaneous intensity dH/dt of the city notices' K.C. formulas.
  double rate(double t) const { return A * ((1 - n) * t + b) / std::pow(t + b, n + 1); }
};

// Simpson's rule, fine enough to stand for the exact integral.
double Integral(const std::function<double(double)>& f, double a, double b) {
  if (b <= a) return 0;
  const int m = 2000;
  const double h = (b - a) / m;
  double sum = f(a) + f(b);
  for (int i = 1; i < m; ++i) sum += f(a + i * h) * (i % 2 ? 4 : 2);
  return sum * h / 3;
}

TEST(KeiferChu, BlocksAreTheInstantaneousIntensityIntegratedOverEachStep) {
  const PowerFormula f{20.0, 9.0, 0.72};
  for (double r : {0.3, 0.4, 0.433, 0.5, 0.77}) {
    for (const auto& [duration, step] : {std::pair{120, 10}, std::pair{180, 5}, std::pair{1440, 60}, std::pair{7, 1}}) {
      const std::vector<double> d = KeiferChuDepths([&](double t) { return f.H(t); }, duration, step, r);
      ASSERT_EQ(int(d.size()), duration / step);
      const double peak = r * duration;
      // Before the peak i_b(tb) = rate(tb/r), after it i_a(ta) = rate(ta/(1−r)).
      const auto intensity = [&](double t) { return t < peak ? f.rate((peak - t) / r) : f.rate((t - peak) / (1 - r)); };
      double total = 0;
      for (int k = 0; k < int(d.size()); ++k) {
        const double a = k * step, b = (k + 1) * step;
        const double expected = a < peak && peak < b ? Integral(intensity, a, peak) + Integral(intensity, peak, b)
                                                     : Integral(intensity, a, b);
        ASSERT_NEAR(d[std::size_t(k)], expected, 1e-9 * f.H(duration) + 1e-7)
            << "r " << r << " T " << duration << " block " << k;
        total += d[std::size_t(k)];
      }
      EXPECT_NEAR(total, f.H(duration), 1e-9) << "r " << r << " T " << duration;
      // The block holding r·T is the largest.
      const int p = KeiferChuPeakIndex(d, duration, step, r);
      EXPECT_LE(p * step, peak);
      EXPECT_GE((p + 1) * step, peak);
      for (double x : d) EXPECT_LE(x, d[std::size_t(p)] + 1e-12) << "r " << r << " T " << duration;
    }
  }
  // A depth that shrinks with t cannot be laid out.
  EXPECT_THROW(KeiferChuDepths([](double t) { return t < 60 ? t : 120 - t; }, 120, 10, 0.4), NimbrelleError);
}

TEST_F(RealStorm, BeijingClassicKeiferChuPeakBlockIs99MmPerHourNotTheBlocksFormsHigherValue) {
  auto e = engine(QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  const auto H = [](double t) { return 2001 * (1 + 0.811 * std::log10(2.0)) / std::pow(t + 8, 0.711) * 0.006 * t; };
  const DesignStorm kc = BuildChicagoStorm(*e, 2, 120, 10, 0.4);
  EXPECT_EQ(kc.method, StormMethod::KeiferChu);
  ASSERT_EQ(kc.peakIndex, 4);  // r·T = 48 min lies in 40–50
  EXPECT_NEAR(kc.blocks[4].intensityMmPerH(), 99.0, 0.05);
  // 0.4·H(8/0.4) + 0.6·H(2/0.6), written out.
  EXPECT_NEAR(kc.blocks[4].depthMm, 0.4 * H(20) + 0.6 * H(2 / 0.6), 1e-9);
  EXPECT_NEAR(kc.totalDepth(), H(120), 1e-9);
  const DesignStorm blocks = BuildChicagoStorm(*e, 2, 120, 10, 0.4, StormMethod::AlternatingBlocks);
  EXPECT_NEAR(blocks.blocks[std::size_t(blocks.peakIndex)].intensityMmPerH(), 114.8, 0.05);
  EXPECT_NEAR(blocks.totalDepth(), H(120), 1e-9);
}

// ---- One formula per storm, one peak per storm ----

// The index of the largest block, when the depths rise to it and fall after it.
int SinglePeak(const std::vector<StormBlock>& blocks, std::string& why) {
  const double tolerance = 1e-9;
  std::size_t top = 0;
  while (top + 1 < blocks.size() && blocks[top + 1].depthMm >= blocks[top].depthMm - tolerance) ++top;
  for (std::size_t k = top + 1; k < blocks.size(); ++k)
    if (blocks[k].depthMm > blocks[k - 1].depthMm + tolerance) {
      why = "block " + std::to_string(k) + " (" + std::to_string(blocks[k].depthMm) + " mm) rises again after " +
            std::to_string(blocks[k - 1].depthMm) + " mm; first peak at block " + std::to_string(top);
      return -1;
    }
  return int(top);
}

TEST_F(RealStorm, GuangzhouLongStormTakesTheLongDurationFormulaThroughout) {
  auto e = engine(QStringLiteral("广东"), QStringLiteral("广州"));
  // 公式四, the long-duration interval formula for 1 ≤ P ≤ 10, written out at P = 5.
  const double P = 5;
  const double A = 167 * (21.667 + 21.874 * std::log(P - 0.116));
  const double b = 17.803 + 5.242 * std::log(P - 0.771);
  const double n = 0.817 + 0.016 * std::log(P - 0.836);
  const auto H = [&](double t) { return A / std::pow(t + b, n) * 0.006 * t; };
  for (StormMethod method : {StormMethod::KeiferChu, StormMethod::AlternatingBlocks}) {
    const DesignStorm s = BuildChicagoStorm(*e, P, 360, 10, 0.4, method);
    std::string why;
    EXPECT_GE(SinglePeak(s.blocks, why), 0) << why;
    // The program rounds evaluated parameters to five decimals.
    EXPECT_NEAR(s.totalDepth(), H(360), 1e-4 * H(360));
    for (int k = 1; k <= 36; ++k) ASSERT_NEAR(s.cumulativeDepth[std::size_t(k - 1)], H(10 * k), 1e-4 * H(10 * k)) << k;
    EXPECT_TRUE(s.formulaText.contains(QStringLiteral("长历时"))) << s.formulaText.toStdString();
  }
  // Up to 180 minutes the short-duration formula applies, to the whole storm.
  const DesignStorm shortStorm = BuildChicagoStorm(*e, P, 180, 10, 0.4);
  EXPECT_TRUE(shortStorm.formulaText.contains(QStringLiteral("短历时"))) << shortStorm.formulaText.toStdString();
  EXPECT_NEAR(shortStorm.cumulativeDepth.back(), e->Evaluate(P, 180).depthMm(180), 1e-9);
}

TEST_F(RealStorm, ChengduZone3LongStormIsBuiltFromItsLongFormula) {
  auto e = engine(QStringLiteral("四川"), QStringLiteral("成都第3降雨分区"));
  // The 2026 long-duration formula: i = 28.686(1+1.105lgP)/(t+29.012)^0.874 mm/min.
  const auto H = [](double p, double t) {
    return 28.686 * (1 + 1.105 * std::log10(p)) / std::pow(t + 29.012, 0.874) * t;
  };
  for (double P : {2.0, 5.0, 50.0}) {
    for (StormMethod method : {StormMethod::KeiferChu, StormMethod::AlternatingBlocks}) {
      const DesignStorm s = BuildChicagoStorm(*e, P, 360, 10, 0.4, method);
      std::string why;
      EXPECT_GE(SinglePeak(s.blocks, why), 0) << "P " << P << ": " << why;
      EXPECT_NEAR(s.totalDepth(), H(P, 360), 1e-6) << "P " << P;
    }
  }
}

TEST_F(RealStorm, ShenzhenStormUsesTheIntervalFormulaNotTheTableAtEveryStep) {
  auto e = engine(QStringLiteral("广东"), QStringLiteral("深圳西部流域"));
  // 公式二 (1 ≤ P ≤ 10), written out at P = 5.
  const double P = 5;
  const double A = 167 * (67.931 - 10.040 * std::log(P - 0.378));
  const double b = 31.178 - 1.281 * std::log(P - 0.836);
  const double n = 0.986 - 0.106 * std::log(P - 0.247);
  const auto H = [&](double t) { return A / std::pow(t + b, n) * 0.006 * t; };
  for (StormMethod method : {StormMethod::KeiferChu, StormMethod::AlternatingBlocks}) {
    const DesignStorm s = BuildChicagoStorm(*e, P, 60, 1, 0.4, method);
    std::string why;
    EXPECT_GE(SinglePeak(s.blocks, why), 0) << why;
    // Table durations (5, 10, 15, … min) included: the formula's value, not
    // the table's (which differs by up to 0.5 %). The program rounds evaluated
    // parameters to five decimals.
    for (int t = 1; t <= 60; ++t) ASSERT_NEAR(s.cumulativeDepth[std::size_t(t - 1)], H(t), 1e-4 * H(t)) << "t " << t;
  }
}

TEST_F(RealStorm, TaiyuanCalculatesAtSixtyMinutesAndBuildsStormsAcrossIt) {
  auto e = engine(QStringLiteral("山西"), QStringLiteral("太原"));
  const IntensityPoint at60 = e->Evaluate(2, 60);
  ASSERT_TRUE(at60.ok) << at60.message.toStdString();
  // The short-duration formula holds the boundary: 10491.942(1+1.627lgP)/(t+23.651)^1.229.
  EXPECT_NEAR(at60.q, 10491.942 * (1 + 1.627 * std::log10(2.0)) / std::pow(83.651, 1.229), 1e-6);
  EXPECT_NO_THROW(BuildChicagoStorm(*e, 2, 60, 5, 0.4));
  EXPECT_NO_THROW(BuildChicagoStorm(*e, 2, 120, 10, 0.4));
}

// Every formula of every city and entry, at a few return periods, durations
// and steps, in both forms: one peak, or a refusal that the formula itself
// explains (no formula at that P and duration, or a depth that shrinks with t).
TEST_F(RealStorm, EveryHyetographOfEveryCityHasOnePeak) {
  StormSession& session = *fixture->session;
  const QStringList provinces = session.view.provinces;
  int storms = 0;
  struct Shape {
    int duration, step;
  };
  for (const QString& province : provinces) {
    session.view.provinceIndex = int(session.view.provinces.indexOf(province));
    session.selectProvince();
    const QStringList cities = session.view.cities;
    for (const QString& city : cities) {
      Choose(session, province, city);
      auto e = IntensityEngine::FromSession(session);
      const int choices = e->automatic() ? 1 : e->formulaCount();
      std::vector<Shape> shapes = {{60, 1}, {180, 5}, {360, 10}, {1440, 10}};
      // Where the formula changes with t, also a long storm in 1-minute steps.
      if (e->automatic()) shapes.push_back({360, 1});
      for (int choice = 0; choice < choices; ++choice) {
        if (!e->automatic()) {
          ASSERT_TRUE(e->setFormulaIndex(choice));
        }
        for (double P : {2.0, 20.0}) {
          for (const Shape& shape : shapes) {
            for (StormMethod method : {StormMethod::KeiferChu, StormMethod::AlternatingBlocks}) {
              const std::string where = (province + u'-' + city).toStdString() + " formula " +
                                        std::to_string(choice + 1) + " P " + std::to_string(int(P)) + " T " +
                                        std::to_string(shape.duration) + " step " + std::to_string(shape.step) +
                                        (method == StormMethod::KeiferChu ? " K.C." : " blocks");
              try {
                const DesignStorm s = BuildChicagoStorm(*e, P, shape.duration, shape.step, 0.4, method);
                std::string why;
                const int top = SinglePeak(s.blocks, why);
                ASSERT_GE(top, 0) << where << ": " << why;
                EXPECT_NEAR(s.totalDepth(), s.cumulativeDepth.back(), 1e-6 * s.totalDepth()) << where;
                if (method == StormMethod::KeiferChu) {
                  EXPECT_NEAR(s.blocks[std::size_t(s.peakIndex)].depthMm, s.blocks[std::size_t(top)].depthMm, 1e-12)
                      << where;
                }
                ++storms;
              } catch (const NimbrelleError& refused) {
                // The refusal must be the formula's own doing.
                std::unique_ptr<StormIntensity> source;
                try {
                  source = e->ForStorm(P, shape.duration);
                } catch (const NimbrelleError&) {
                  continue;  // no formula at this P and duration
                }
                bool shrinks = false;
                double previous = 0;
                for (int t = shape.step; t <= shape.duration && !shrinks; t += shape.step) {
                  const double h = source->DepthMm(t);
                  shrinks = h < previous - 1e-9;
                  previous = h;
                }
                EXPECT_TRUE(shrinks) << where << ": refused with " << refused.message().toStdString();
              }
            }
          }
        }
      }
    }
  }
  // The single-return-period entries make no storm longer than their
  // formulas' 180 min; everything else still builds one.
  EXPECT_GT(storms, 1800);
}

}  // namespace
