// The Chicago design storm: its layout around the peak, the depth it keeps for
// every duration, and the SWMM text it writes.
#include "DesignFixture.h"
#include "SwmmGrammar.h"
#include "design/DesignStorm.h"
#include "store/NimbrelleError.h"

#include <cmath>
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

TEST_F(RealStorm, BeijingClassicKeepsTheFormulasDepthForEveryWindowAroundThePeak) {
  auto e = engine(QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  // The formula itself, written out: q = 2001(1+0.811lgP)/(t+8)^0.711, H = q·0.006·t.
  const auto H = [](double p, double t) { return 2001 * (1 + 0.811 * std::log10(p)) / std::pow(t + 8, 0.711) * 0.006 * t; };
  for (int step : {5, 1}) {
    const DesignStorm s = BuildChicagoStorm(*e, 2, 120, step, 0.4);
    ASSERT_EQ(int(s.blocks.size()), 120 / step);
    EXPECT_NEAR(s.totalDepth(), H(2, 120), 0.01) << "step " << step;
    for (int k = 1; k <= int(s.blocks.size()); ++k)
      ASSERT_NEAR(WindowDepth(s, k), H(2, k * step), 1e-9) << "step " << step << " window " << k;
    // The peak block is the largest and sits where r puts it.
    EXPECT_EQ(s.peakIndex, int(std::floor(0.4 * (120 / step))));
    for (const StormBlock& b : s.blocks) EXPECT_LE(b.depthMm, s.blocks[std::size_t(s.peakIndex)].depthMm);
  }
}

TEST_F(RealStorm, AutomaticCityKeepsTheDepthAcrossItsFormulaSwitches) {
  // Guangzhou changes formula with the duration; every window still holds
  // the depth of the formula the automatic path picks for that duration.
  auto e = engine(QStringLiteral("广东"), QStringLiteral("广州"));
  ASSERT_TRUE(e->automatic());
  const DesignStorm s = BuildChicagoStorm(*e, 5, 180, 5, 0.35);
  for (int k = 1; k <= int(s.blocks.size()); ++k) {
    const IntensityPoint p = e->Evaluate(5, k * 5);
    ASSERT_TRUE(p.ok);
    ASSERT_NEAR(WindowDepth(s, k), p.depthMm(k * 5), 1e-9) << "window " << k;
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
  auto f = Open({TestSupport::StormRow(1, QStringLiteral("测试省"), QStringLiteral("测试市"), 4369, QStringLiteral("2001"),
                                       QStringLiteral("0.811"), QString(), QStringLiteral("8"), QStringLiteral("0.711"),
                                       QStringLiteral("T≤60"), QStringLiteral("t≤60")),
                 QStringLiteral("INSERT INTO autocity VALUES (1, '测试省', '测试市', 2)")});
  Choose(*f->session, QStringLiteral("测试省"), QStringLiteral("测试市"));
  auto limited = IntensityEngine::FromSession(*f->session);
  EXPECT_NO_THROW(BuildChicagoStorm(*limited, 2, 60, 5, 0.4));
  try {
    BuildChicagoStorm(*limited, 2, 120, 5, 0.4);
    ADD_FAILURE() << "a storm was built past the formula's durations";
  } catch (const NimbrelleError& error) {
    EXPECT_TRUE(error.message().contains(QStringLiteral("t=65分钟"))) << error.message().toStdString();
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

TEST_F(RealStorm, CsvHasOneRowPerBlockWithTheSameNumbers) {
  auto e = engine(QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  const DesignStorm s = BuildChicagoStorm(*e, 2, 120, 5, 0.4);
  const QStringList lines = s.Csv().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 25);
  EXPECT_EQ(lines[0], QStringLiteral("start_min,end_min,intensity_mm_per_h,depth_mm"));
  double total = 0;
  for (int i = 1; i < lines.size(); ++i) {
    const QStringList f = lines[i].split(u',');
    ASSERT_EQ(f.size(), 4);
    EXPECT_EQ(f[0].toInt(), (i - 1) * 5);
    EXPECT_EQ(f[1].toInt(), i * 5);
    total += f[3].toDouble();
  }
  EXPECT_NEAR(total, s.totalDepth(), 0.01);
}

}  // namespace
