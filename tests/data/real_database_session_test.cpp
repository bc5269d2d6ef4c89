// The real built-in database driven through the session the way the window
// drives it: every province, city and formula calculates, and each automatic
// path shows what it used in the report.
#include "DataTables.h"
#include "base/NimbrelleError.h"
#include "calc/Interpolation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

using namespace TestSupport;

namespace {

std::string s(const QString& text) { return text.toStdString(); }

class RealDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture = MakeRealFixture();
    ASSERT_EQ(session().OpenDatabase().result, StormSession::OpenResult::Ok);
  }
  StormSession& session() { return *fixture->session; }
  ViewState& view() { return session().view; }

  // Chooses a city as the user does; the outcome of its first calculation.
  CalcOutcome choose(const QString& province, const QString& city) {
    view().provinceIndex = int(view().provinces.indexOf(province));
    EXPECT_GE(view().provinceIndex, 0) << s(province);
    session().selectProvince();
    view().cityIndex = int(view().cities.indexOf(city));
    EXPECT_GE(view().cityIndex, 0) << s(province + u'-' + city);
    return session().selectCity();
  }

  CalcOutcome calculate(const QString& P, const QString& t) {
    view().input(Input::RepeatYear) = P;
    view().input(Input::StormTime) = t;
    return session().CalculateStorm();
  }

  std::unique_ptr<Fixture> fixture;
};

// q as the results block prints it, or -1.
double ReportedQ(const QString& report) {
  const auto m = QRegularExpression(QStringLiteral("暴雨强度q = ([0-9.]+)\\(L/S\\.ha\\)")).match(report);
  return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

TEST_F(RealDatabase, EveryProvinceCityAndFormulaCalculatesInsideItsConditions) {
  const QStringList provinces = view().provinces;
  ASSERT_GE(provinces.size(), 29);
  int calculations = 0;
  for (int p = 0; p < provinces.size(); ++p) {
    view().provinceIndex = p;
    const CalcOutcome first = session().selectProvince();
    EXPECT_EQ(first.kind, CalcOutcome::Done) << s(provinces[p]) << " " << s(first.message);
    const QStringList cities = view().cities;
    ASSERT_FALSE(cities.isEmpty()) << s(provinces[p]);
    for (int c = 0; c < cities.size(); ++c) {
      const QString where = provinces[p] + u'-' + cities[c];
      view().cityIndex = c;
      view().inputs = ViewState().inputs;
      const CalcOutcome initial = session().selectCity();
      ASSERT_EQ(initial.kind, CalcOutcome::Done) << s(where) << " " << s(initial.message);
      const bool automatic = !view().formulaListEnabled;
      const int formulas = session().city.count();
      ASSERT_GT(formulas, 0) << s(where);
      for (int i = 0; i < formulas; ++i) {
        const QString condition = session().city.formula(i).A_condition;
        for (const auto& [P, t] : DataTables::GridInside(condition)) {
          if (!automatic) view().formulaIndex = i;
          const CalcOutcome out = calculate(QString::number(P, 'g', 10), QString::number(t, 'g', 10));
          const QString at = QStringLiteral("%1 formula %2 P=%3 t=%4").arg(where).arg(i + 1).arg(P).arg(t);
          ASSERT_EQ(out.kind, CalcOutcome::Done) << s(at) << " " << s(out.message);
          EXPECT_GT(ReportedQ(view().report), 0) << s(at) << "\n" << s(view().report);
          ++calculations;
        }
      }
    }
  }
  EXPECT_GT(calculations, 1000);
}

TEST_F(RealDatabase, NoParameterWritesANumberStraightBeforePOrT) {
  session().db.query(QStringLiteral("SELECT * FROM storm"));
  ASSERT_GT(session().db.rowCount(), 100);
  for (int i = 0; i < session().db.rowCount(); ++i, session().db.next()) {
    TFormulaObject f;
    f.a1 = session().db.text(QStringLiteral("a1"));
    f.c = session().db.text(QStringLiteral("c"));
    f.a1c = session().db.text(QStringLiteral("a1c"));
    f.b = session().db.text(QStringLiteral("b"));
    f.n = session().db.text(QStringLiteral("n"));
    try {
      CheckParameterTexts(f);
    } catch (const NimbrelleError& e) {
      ADD_FAILURE() << "id " << s(session().db.text(QStringLiteral("id"))) << ": " << s(e.message());
    }
  }
}

TEST_F(RealDatabase, ShenzhenZoneReportsTheTableValueAndFallsBackToItsFormulaBetweenTableRows) {
  ASSERT_EQ(choose(QStringLiteral("广东"), QStringLiteral("深圳西部流域")).kind, CalcOutcome::Done);

  // P 5, t 30 is in the official table: 307.182 (L/s·ha).
  ASSERT_EQ(calculate(QStringLiteral("5"), QStringLiteral("30")).kind, CalcOutcome::Done);
  EXPECT_TRUE(view().report.contains(QStringLiteral("依据重现期P=5年，降雨历时t=30分钟进行数据库查询……")))
      << s(view().report);
  EXPECT_TRUE(view().report.contains(QStringLiteral("在数据库中查询到广东-深圳西部流域暴雨强度：")))
      << s(view().report);
  EXPECT_TRUE(view().report.contains(QStringLiteral("数据出处：深圳市气象局"))) << s(view().report);
  EXPECT_EQ(view().formulaItems.last(), QStringLiteral("直接查表"));
  const double tableQ = ReportedQ(view().report);

  // P 4 is not: the report says so and the zone's 1–10 year formula is used.
  ASSERT_EQ(calculate(QStringLiteral("4"), QStringLiteral("30")).kind, CalcOutcome::Done);
  EXPECT_TRUE(view().report.contains(QStringLiteral("没有在数据库中查询到广东-深圳西部流域对应暴雨强度,按公式计算")))
      << s(view().report);
  EXPECT_TRUE(view().report.contains(QStringLiteral("区间变量计算："))) << s(view().report);
  EXPECT_TRUE(view().report.contains(QStringLiteral("适用条件：2024版 区间公式 1≤P≤10"))) << s(view().report);
  const double formulaQ = ReportedQ(view().report);
  // Between P 3 and P 5 of the table, below the P 5 value.
  EXPECT_GT(formulaQ, 0.9 * tableQ);
  EXPECT_LT(formulaQ, tableQ);

  // P 2.99, t 10.99 lies between table keys: the table's P 2, t 10 cell
  // (338.301) would be 9 % low; the zone's formula answers instead.
  ASSERT_EQ(calculate(QStringLiteral("2.99"), QStringLiteral("10.99")).kind, CalcOutcome::Done);
  EXPECT_TRUE(view().report.contains(QStringLiteral("依据重现期P=2.99年，降雨历时t=10.99分钟进行数据库查询……")))
      << s(view().report);
  EXPECT_TRUE(view().report.contains(QStringLiteral("没有在数据库中查询到广东-深圳西部流域对应暴雨强度,按公式计算")))
      << s(view().report);
  EXPECT_NEAR(ReportedQ(view().report), 371, 1.5) << s(view().report);
}

TEST_F(RealDatabase, SingleReturnPeriodEntryInterpolatesBetweenPublishedPeriods) {
  ASSERT_EQ(choose(QStringLiteral("广东"), QStringLiteral("广州(单一重现期)")).kind, CalcOutcome::Done);

  ASSERT_EQ(calculate(QStringLiteral("4"), QStringLiteral("30")).kind, CalcOutcome::Done);
  EXPECT_TRUE(view().report.contains(QStringLiteral("公式重现期没有符合要求的，用插值法确定公式"))) << s(view().report);
  EXPECT_EQ(view().formulaItems.last(), QStringLiteral("插值法公式 P=4"));
  const double interpolated = ReportedQ(view().report);

  // The published P=3 and P=5 formulas are used as they are.
  ASSERT_EQ(calculate(QStringLiteral("3"), QStringLiteral("30")).kind, CalcOutcome::Done);
  EXPECT_FALSE(view().report.contains(QStringLiteral("插值法"))) << s(view().report);
  const double q3 = ReportedQ(view().report);
  ASSERT_EQ(calculate(QStringLiteral("5"), QStringLiteral("30")).kind, CalcOutcome::Done);
  const double q5 = ReportedQ(view().report);
  EXPECT_GT(interpolated, q3);
  EXPECT_LT(interpolated, q5);
}

TEST_F(RealDatabase, ReturnPeriodListOffersThePublishedPeriods) {
  ASSERT_EQ(choose(QStringLiteral("广东"), QStringLiteral("深圳中部流域(单一重现期)")).kind, CalcOutcome::Done);
  EXPECT_TRUE(view().repeatYearListVisible);
  EXPECT_EQ(view().repeatYears, QStringList({"1", "2", "3", "5", "10", "20", "30", "50", "100"}));
  EXPECT_EQ(view().input(Input::RepeatYear), QStringLiteral("1"));
  EXPECT_TRUE(view().report.contains(QStringLiteral("适用条件：2024版 P=1"))) << s(view().report);
}

TEST_F(RealDatabase, ConditionSelectionFollowsPublishedRanges) {
  struct Case {
    const char* province;
    const char* city;
    const char* P;
    const char* t;
    const char* title;  // "" when no formula applies
  };
  const Case cases[] = {
      // The 10–100 year formula wins at P = 10, where it matches the P=10 formula.
      {"广东", "广州", "10", "30", "2022版 短历时区间公式 10≤P≤100"},
      {"广东", "广州", "9.5", "30", "2022版 短历时区间公式 1≤P≤10"},
      {"广东", "广州", "5", "360", "2022版 长历时区间公式 1≤P≤10"},
      {"北京", "北京", "3", "5", "DB11/T 969-2016 II区 t≤5min"},
      {"北京", "北京", "3", "5.5", "DB11/T 969-2016 II区 t>5min"},
      {"湖南", "长沙", "10", "30", "2022版 2≤P≤10 5≤t≤180"},
      {"湖南", "长沙", "20", "30", "2022版 10<P≤100 5≤t≤180"},
      {"四川", "成都", "5", "240", "2026版 长历时"},
      // 太原's boundary t = 60 belongs to the short-duration formula.
      {"山西", "太原", "2", "60", "规划公示稿 中心城区 t≤60min"},
      {"山西", "太原", "2", "60.5", "规划公示稿 中心城区 t>60min"},
      // Outside every published range there is no formula rather than a guess.
      {"北京", "北京", "1", "10", ""},
      {"广东", "广州(长历时单一重现期)", "2", "10", ""},
      // The total formulas state no return period: they do not take P below 1 or above 100 years.
      {"广东", "广州", "0.5", "30", ""},
      {"广东", "广州", "150", "30", ""},
      {"广东", "广州黄埔区", "101", "360", ""},
      {"广东", "广州", "1", "30", "2022版 短历时区间公式 1≤P≤10"},
      // The short-duration single-return-period formulas end at 180 min (广州 24 h at P 2
      // would give 105.8 mm against 131.3 from the long-duration formulas).
      {"广东", "广州(单一重现期)", "2", "1440", ""},
      {"广东", "广州(单一重现期)", "2.5", "200", ""},
      {"广东", "广州(单一重现期)", "2", "180", "2022版 短历时 P=2"},
      {"广东", "深圳西部流域(单一重现期)", "2", "200", ""},
      {"广东", "深圳西部流域(单一重现期)", "2", "180", "2024版 P=2"},
  };
  for (const Case& c : cases) {
    const QString where = QStringLiteral("%1 P=%2 t=%3").arg(QString::fromUtf8(c.city), c.P, c.t);
    ASSERT_EQ(choose(QString::fromUtf8(c.province), QString::fromUtf8(c.city)).kind, CalcOutcome::Done) << s(where);
    ASSERT_EQ(calculate(QString::fromUtf8(c.P), QString::fromUtf8(c.t)).kind, CalcOutcome::Done) << s(where);
    if (*c.title) {
      EXPECT_TRUE(view().report.contains(QStringLiteral("适用条件：") + QString::fromUtf8(c.title)))
          << s(where) << "\n"
          << s(view().report);
    } else {
      EXPECT_TRUE(view().report.isEmpty()) << s(where) << "\n" << s(view().report);
      EXPECT_EQ(view().formulaItems.last(), QStringLiteral("没有对应的公式")) << s(where);
    }
  }
}

TEST_F(RealDatabase, OutsideTheChosenFormulasRangeAWarningFollowsTheReport) {
  ASSERT_EQ(choose(QStringLiteral("浙江"), QStringLiteral("杭州")).kind, CalcOutcome::Done);
  ASSERT_EQ(calculate(QStringLiteral("2"), QStringLiteral("120")).kind, CalcOutcome::Done);
  const QString inside = view().report;
  EXPECT_FALSE(inside.contains(QStringLiteral("注意"))) << s(inside);
  ASSERT_EQ(calculate(QStringLiteral("2"), QStringLiteral("150")).kind, CalcOutcome::Done);
  const QStringList lines = view().report.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines.last(), QStringLiteral("注意：降雨历时t=150分钟超出本公式的适用范围（T≤120），计算结果仅供参考"));
  // The report itself ends as always, with Q.
  EXPECT_TRUE(lines.at(lines.size() - 2).endsWith(QStringLiteral("(L/s)"))) << s(view().report);
  EXPECT_EQ(lines.count(QStringLiteral("      适用条件：DB33/T 1191-2020 杭州主城区")), 1);
}

TEST_F(RealDatabase, IntensityNotAboveZeroIsAnError) {
  struct Case {
    const char* province;
    const char* city;
    const char* P;
    const char* message;
  } cases[] = {
      {"北京", "北京(经典版)", "0.0001", "重现期P=0.0001年时1+C·lgP=-2.244≤0，公式得不出有效的暴雨强度"},
      {"河南", "郑州", "0.4", "重现期P=0.4年时1+C·lgP=-0.299≤0，公式得不出有效的暴雨强度"},
  };
  for (const Case& c : cases) {
    view().input(Input::RepeatYear) = QStringLiteral("2");  // the city's first calculation
    ASSERT_EQ(choose(QString::fromUtf8(c.province), QString::fromUtf8(c.city)).kind, CalcOutcome::Done) << c.city;
    const CalcOutcome outcome = calculate(QString::fromUtf8(c.P), QStringLiteral("10"));
    EXPECT_EQ(outcome.kind, CalcOutcome::Failed) << c.city;
    EXPECT_EQ(outcome.message, QString::fromUtf8(c.message)) << c.city;
    EXPECT_TRUE(view().report.isEmpty()) << s(view().report);
  }
}

TEST_F(RealDatabase, HandCheckedReports) {
  struct Case {
    const char* province;
    const char* city;
    const char* P;
    const char* t;
    const char* q;  // results line, q to three decimals
    const char* shown;
  };
  const Case cases[] = {
      {"北京", "北京(经典版)", "2", "10", "318.872", "q=2001(1+0.811lgP)/(t+8)^0.711 (L/s.ha)"},
      {"江苏", "南京", "2", "10", "286.956", "i=16.696(1+0.954lgP)/(t+18.825)^0.751 (mm/min)"},
      {"云南", "昆明", "3", "20", "208.6", "i=(15.99+11.74lgP)/(t+16.28)^0.793 (mm/min)"},
      // Official table value of the west zone, P 5, t 30.
      {"广东", "深圳西部流域", "5", "30", "307.182", ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(choose(QString::fromUtf8(c.province), QString::fromUtf8(c.city)).kind, CalcOutcome::Done) << c.city;
    ASSERT_EQ(calculate(QString::fromUtf8(c.P), QString::fromUtf8(c.t)).kind, CalcOutcome::Done) << c.city;
    EXPECT_TRUE(view().report.contains(QStringLiteral("暴雨强度q = %1(L/S.ha)").arg(QString::fromUtf8(c.q))))
        << c.city << "\n"
        << s(view().report);
    if (*c.shown) {
      EXPECT_TRUE(view().report.contains(QString::fromUtf8(c.shown))) << c.city << "\n" << s(view().report);
    }
  }
}

}  // namespace
