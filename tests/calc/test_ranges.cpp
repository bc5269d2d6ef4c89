// The stated ranges of formulas: a chosen formula used outside them is
// calculated with a warning; an automatic entry outside every range of its
// formulas has none; an intensity that is not above zero is an error naming
// its cause. The formulas carry the figures of the built-in rows they stand
// for (杭州, 郑州, 北京, 广州), so the cases are the ones users meet.
#include "CalcRows.h"

using namespace CalcTest;

namespace {

TFormulaObject Hangzhou() {
  return Formula(4369, "1455.550", "0.958", "", "5.861", "0.674", "T≤120", "DB33/T 1191-2020 杭州主城区");
}
TFormulaObject Zhengzhou() { return Formula(4369, "2001.829", "3.264", "", "24.8", "0.856", "T≥5|T≤1440", "2023版"); }
TFormulaObject BeijingLong() {
  return Formula(4369, "1602", "1.037", "", "11.593", "0.681", "P≥2|P≤100|T>5|T≤1440", "II区 t>5min");
}

// 广州's arrangement: interval formulas by P and t, the total formulas
// (ranges of t only) after them.
LoadedCity GuangzhouLike() {
  return City({Formula(4369, "167*(65.165+21.450LN(P-4.527))", "0", "", "32.014+3.805LN(P-7.842)",
                       "0.921-0.002LN(P-0.103)", "P≥10|P≤100|T≤180", "短历时区间公式 10≤P≤100"),
               Formula(4369, "167*(56.414+21.398LN(P-0.509))", "0", "", "24.898+4.496LN(P-0.836)",
                       "0.934-0.004LN(P-0.099)", "P≥1|P≤10|T≤180", "短历时区间公式 1≤P≤10"),
               Formula(4369, "13290.630", "0.607", "", "39.126", "0.956", "T≤180", "短历时总公式"),
               Formula(4369, "7216.895", "0.555", "", "29.342", "0.841", "T>180|T≤1440", "长历时总公式")},
              CalcType::Condition);
}

// Single-return-period formulas, their durations ending at 180 min.
std::vector<TFormulaObject> SinglePeriods() {
  return {Formula(4369, "6879.231", "0", "", "16.770", "0.934", "P=1|T≤180", "短历时 P=1"),
          Formula(4369, "10848.487", "0", "", "25.581", "0.931", "P=2|T≤180", "短历时 P=2"),
          Formula(4369, "12682.648", "0", "", "28.369", "0.930", "P=3|T≤180", "短历时 P=3")};
}

}  // namespace

TEST(StatedRanges, ChosenFormulaOutsideItsRangeIsCalculatedWithOneWarning) {
  struct Row {
    int line;
    TFormulaObject formula;
    double P, t;
    const char* warning;  // "" when none
  } rows[] = {
      {__LINE__, Hangzhou(), 2, 150, "注意：降雨历时t=150分钟超出本公式的适用范围（T≤120），计算结果仅供参考"},
      {__LINE__, Hangzhou(), 2, 120, ""},
      {__LINE__, Zhengzhou(), 2, 3, "注意：降雨历时t=3分钟超出本公式的适用范围（T≥5，T≤1440），计算结果仅供参考"},
      {__LINE__, Zhengzhou(), 2, 5, ""},
      {__LINE__, BeijingLong(), 1, 10,
       "注意：重现期P=1年超出本公式的适用范围（P≥2，P≤100，T>5，T≤1440），计算结果仅供参考"},
      {__LINE__, BeijingLong(), 200, 3,
       "注意：重现期P=200年、降雨历时t=3分钟超出本公式的适用范围（P≥2，P≤100，T>5，T≤1440），计算结果仅供参考"},
      {__LINE__, BeijingLong(), 100, 1440, ""},
      // A formula that states no range is never warned about.
      {__LINE__, Example(), 1000, 5000, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    const LoadedCity city = City({row.formula});
    const CalcResult r = Calc(city, row.P, row.t);
    ASSERT_TRUE(r.ok()) << r.failure.message.toStdString();
    if (*row.warning) {
      EXPECT_EQ(r.warnings, QStringList{QString::fromUtf8(row.warning)});
    } else {
      EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join(u'\n').toStdString();
    }
    // The report is the one the same formula gives without a stated range.
    TFormulaObject unbounded = row.formula;
    unbounded.A_condition.clear();
    const CalcResult plain = Calc(City({unbounded}), row.P, row.t);
    QStringList expected = Lines(plain);
    if (!row.formula.A_condition.isEmpty())
      expected.insert(3, QStringLiteral("      适用条件：") + row.formula.A_title);
    EXPECT_EQ(Lines(r), expected);
    EXPECT_FALSE(r.report.contains(QStringLiteral("注意")));
  }
}

TEST(StatedRanges, ExtrapolatedReturnPeriodIsCalculatedWithAWarning) {
  const LoadedCity city = City(SinglePeriods(), CalcType::Interpolation);
  struct Row {
    double P;
    const char* warning;
  } rows[] = {
      {0.5, "注意：重现期P=0.5年超出所列公式的重现期范围（1～3年），公式参数按外推计算，计算结果仅供参考"},
      {5, "注意：重现期P=5年超出所列公式的重现期范围（1～3年），公式参数按外推计算，计算结果仅供参考"},
      {2.5, ""},
      {3, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("P=" + std::to_string(row.P));
    const CalcResult r = Calc(city, row.P, 30);
    ASSERT_TRUE(r.ok()) << r.failure.message.toStdString();
    if (*row.warning)
      EXPECT_EQ(r.warnings, QStringList{QString::fromUtf8(row.warning)});
    else
      EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join(u'\n').toStdString();
  }
}

TEST(StatedRanges, AutomaticEntryOutsideEveryRangeOfItsFormulasHasNoFormula) {
  struct Row {
    int line;
    LoadedCity city;
    double P, t;
    int formulaIndex;  // -1: no formula
    IntensityPath path;
  } rows[] = {
      // The total formulas state no P range: they do not stand in below P = 1
      // or above P = 100, where nothing was published.
      {__LINE__, GuangzhouLike(), 0.5, 30, -1, IntensityPath::None},
      {__LINE__, GuangzhouLike(), 0.99, 30, -1, IntensityPath::None},
      {__LINE__, GuangzhouLike(), 150, 30, -1, IntensityPath::None},
      {__LINE__, GuangzhouLike(), 5, 2000, -1, IntensityPath::None},
      {__LINE__, GuangzhouLike(), 1, 30, 1, IntensityPath::Condition},
      {__LINE__, GuangzhouLike(), 100, 30, 0, IntensityPath::Condition},
      // A formula without any condition (a custom one) still takes whatever
      // the others leave.
      {__LINE__, City({Example(), Hangzhou()}, CalcType::Condition), 2, 150, 0, IntensityPath::Condition},
      {__LINE__, City({BeijingLong(), Example()}, CalcType::Condition), 0.5, 10, 1, IntensityPath::Condition},
      // Inside the stated P range the total formula still takes what the
      // interval formulas leave (here the long durations).
      {__LINE__, GuangzhouLike(), 5, 360, 3, IntensityPath::Condition},
      // Single-return-period formulas end at 180 min: beyond, neither a
      // listed formula nor an interpolated one.
      {__LINE__, City(SinglePeriods(), CalcType::Interpolation), 2, 200, -1, IntensityPath::None},
      {__LINE__, City(SinglePeriods(), CalcType::Interpolation), 2.5, 200, -1, IntensityPath::None},
      {__LINE__, City(SinglePeriods(), CalcType::Interpolation), 2, 180, 1, IntensityPath::Condition},
      {__LINE__, City(SinglePeriods(), CalcType::Interpolation), 2.5, 180, -1, IntensityPath::Interpolated},
      {__LINE__, City(SinglePeriods(), CalcType::ConditionPeriodList), 2, 200, -1, IntensityPath::None},
      {__LINE__, City(SinglePeriods(), CalcType::ConditionPeriodList), 3, 60, 2, IntensityPath::Condition},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    const CalcResult r = Calc(row.city, row.P, row.t);
    EXPECT_EQ(r.intensity.path, row.path);
    if (row.path == IntensityPath::None) {
      EXPECT_EQ(r.failure.kind, CalcFailure::NoFormula) << r.failure.message.toStdString();
      EXPECT_TRUE(r.report.isEmpty());
    } else {
      ASSERT_TRUE(r.ok()) << r.failure.message.toStdString();
      EXPECT_EQ(r.intensity.formulaIndex, row.formulaIndex);
      EXPECT_TRUE(r.warnings.isEmpty());
    }
  }
}

TEST(StatedRanges, InterpolationReadsTheReturnPeriodBesideARangeOfT) {
  // P=2|T≤180 and P=3|T≤180 stand for 2 and 3 years: P 2.5 lies halfway.
  const CalcResult r = Calc(City(SinglePeriods(), CalcType::Interpolation), 2.5, 30);
  ASSERT_TRUE(r.ok()) << r.failure.message.toStdString();
  ASSERT_TRUE(r.intensity.worked.has_value());
  EXPECT_EQ(r.intensity.worked->a1, QStringLiteral("11765.5675"));
  EXPECT_EQ(r.intensity.worked->b, QStringLiteral("26.975"));
  EXPECT_EQ(r.intensity.worked->n, QStringLiteral("0.9305"));
}

TEST(ImpossibleIntensity, NotAboveZeroIsAnErrorNamingItsCause) {
  LookupTable negative;
  negative.add(2, 10, Cell(17, "-3"));
  struct Row {
    int line;
    LoadedCity city;
    double P, t;
    const char* message;
  } rows[] = {
      // 北京(经典版) at P 0.0001 would give q = −575.136; 郑州 at P 0.4 −28.663.
      {__LINE__, City({Formula(4369, "2001", "0.811", "", "8", "0.711")}), 0.0001, 10,
       "重现期P=0.0001年时1+C·lgP=-2.244≤0，公式得不出有效的暴雨强度"},
      {__LINE__, City({Zhengzhou()}), 0.4, 10, "重现期P=0.4年时1+C·lgP=-0.299≤0，公式得不出有效的暴雨强度"},
      // Exactly zero is no intensity either: 1 + 1·lg 0.1 = 0.
      {__LINE__, City({Formula(4369, "2000", "1", "", "10", "0.7")}), 0.1, 10,
       "重现期P=0.1年时1+C·lgP=0.000≤0，公式得不出有效的暴雨强度"},
      {__LINE__, City({Formula(8465, "1600", "2", "", "10", "0.75")}), 0.5, 10,
       "重现期P=0.5年时1+C·lnP=-0.386≤0，公式得不出有效的暴雨强度"},
      {__LINE__, City({Formula(4625, "10", "", "20", "12", "0.72")}), 0.1, 10,
       "重现期P=0.1年时A+Ac·lgP=-10.000≤0，公式得不出有效的暴雨强度"},
      // A parameter in P that comes to zero.
      {__LINE__, City({Formula(4369, "100-50*P", "0", "", "10", "0.7")}, CalcType::Condition), 2, 10,
       "公式在重现期P=2年、降雨历时t=10分钟的计算结果不大于0，得不出有效的暴雨强度"},
      {__LINE__, City({Example()}, CalcType::LookupTable, negative), 2, 10, "数据库中测试省-测试市的查表数据不大于0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("row at line " + std::to_string(row.line));
    const CalcResult r = Calc(row.city, row.P, row.t);
    EXPECT_EQ(r.failure.kind, CalcFailure::Error);
    EXPECT_EQ(r.failure.message, QString::fromUtf8(row.message));
    EXPECT_TRUE(r.report.isEmpty());
  }
}
