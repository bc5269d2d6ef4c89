// The report of a formula calculation: the formula, inputs and results blocks.
#include "CalcRows.h"

#include "calc/ReportFont.h"

#include <cmath>

using namespace CalcTest;

namespace {
const QString sp(int n) { return QString(n, u' '); }
}  // namespace

TEST(CalcReport, WorkedExampleGivesTheTwelveLinesExactly) {
  const LoadedCity city = City({Example()});
  // Fixed measure: 6 px per ASCII character, 12 per other; the P piece is
  // 168 px and the k piece 138 px wide, so 9 and 14 spaces reach 220 px.
  const QString expected = QStringLiteral(
                               "计算过程：\r\n"
                               "暴雨强度公式：\r\n"
                               "      q=2011(1+0.811lgP)/(t+8)^0.711 (L/s.ha)\r\n"
                               "其中：\r\n") +
                           QStringLiteral("      重现期         P = 2年") + sp(9) +
                           QStringLiteral("  降雨历时 t = 10分钟\r\n") + QStringLiteral("      流量校正系数k = 1") +
                           sp(14) + QStringLiteral("汇水面积 F = 500m2 \r\n") +
                           QStringLiteral(
                               "      综合径流系数ψ = 0.65 \r\n"
                               "计算 ： \r\n"
                               "      暴雨强度q = 320.465(L/S.ha)\r\n"
                               "      雨水流量Q = K*ψ*q*F/10000\r\n"
                               "      =1*0.65*320.465*500/10000\r\n"
                               "      =10.42(L/s)\r\n");
  const CalcResult r = Calc(city, 2);
  EXPECT_EQ(r.report, expected);
  EXPECT_EQ(r.intensity.formula(city), &city.formula(0));
  const NotationTexts& shown = *r.intensity.notation;
  EXPECT_EQ(shown.symbol, QStringLiteral("q="));
  EXPECT_EQ(shown.numerator, QStringLiteral("2011(1+0.811lgP)"));
  EXPECT_EQ(shown.denominator, QStringLiteral("(t+8)"));
  EXPECT_EQ(shown.exponent, QStringLiteral("0.711"));
  EXPECT_EQ(shown.unit, QStringLiteral("(L/s.ha)"));
  // The city keeps its expression unsubstituted: a calculation changes nothing.
  EXPECT_EQ(city.formula(0).A_计算公式, QStringLiteral("2011*(1+0.811*(10gP))/(t+8)^(0.711)"));
  EXPECT_EQ(Calc(city, 2).report, expected);
}

TEST(CalcReport, WithoutAMeasureTheColumnsAreNotPadded) {
  const LoadedCity city = City({Example()});
  CalcRequest request;
  request.city = &city;
  const QStringList lines = calculate(request).reportLines();
  EXPECT_EQ(lines.at(4), QStringLiteral("      重现期         P = 2年  降雨历时 t = 10分钟"));
  EXPECT_EQ(lines.at(5), QStringLiteral("      流量校正系数k = 1汇水面积 F = 500m2 "));
}

TEST(CalcReport, TheReportFontPadsTheSameEverywhere) {
  // The report's own font table, not this machine's fonts: the P piece is
  // 114.6 px, the k piece 113.4 px and a space 2.69 px: 40 spaces reach 220.
  const LoadedCity city = City({Example()});
  const ReportMeasure measure(ReportFontMeasure());
  CalcRequest request;
  request.city = &city;
  request.inputs = CalcInputs{2, 10, 1, 500, 0.65};
  request.measure = &measure;
  const QStringList lines = calculate(request).reportLines();
  EXPECT_EQ(lines.at(4),
            QStringLiteral("      重现期         P = 2年") + sp(40) + QStringLiteral("  降雨历时 t = 10分钟"));
  EXPECT_EQ(lines.at(5), QStringLiteral("      流量校正系数k = 1") + sp(40) + QStringLiteral("汇水面积 F = 500m2 "));
  // A piece already wider than the column is left as it is.
  EXPECT_EQ(measure.pad(QString(40, u'8'), 220, u' '), QString(40, u'8'));
  // Characters outside the table: CJK one em, anything else a digit.
  EXPECT_EQ(ReportFontWidth(QStringLiteral("暴雨")), 24);
  EXPECT_EQ(ReportFontWidth(QStringLiteral("ψψ")), ReportFontWidth(QStringLiteral("00")));
}

TEST(CalcReport, OptionalLinesFollowBlankRules) {
  // Source, area and condition are printed as written when not blank; the
  // conditions line shows the title.
  struct Row {
    QString source, area, condition, title;
    QStringList expected;  // the lines between the display text and 其中：
  } rows[] = {
      {"", "", "", "", {}},
      {"  \t ", " ", "  ", "标题", {}},
      {" 国标 ",
       "市区",
       "",
       "标题",
       {QStringLiteral("      公式出处： 国标 "), QStringLiteral("      适用地区：市区")}},
      {"", "", "P≤10", "P不超过10年", {QStringLiteral("      适用条件：P不超过10年")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source.toStdString() + "|" + row.area.toStdString() + "|" + row.condition.toStdString());
    TFormulaObject f = Example();
    f.A_source = row.source;
    f.A_Area = row.area;
    f.A_condition = row.condition;
    f.A_title = row.title;
    const QStringList lines = Lines(Calc(City({f}), 2));
    ASSERT_GE(lines.size(), 4);
    const qsizetype end = lines.indexOf(QStringLiteral("其中："));
    EXPECT_EQ(lines.mid(3, end - 3), row.expected);
  }
}

TEST(CalcReport, WidePiecesGetNoPadding) {
  // Under the fixed measure these P and k pieces are already 264 and 222 px wide.
  const QStringList lines = Lines(Calc(City({Example()}), {0.123456789012345, 10, 123456789012345, 500, 0.65}));
  EXPECT_TRUE(lines.contains(QStringLiteral("      重现期         P = 0.123456789012345年  降雨历时 t = 10分钟")));
  EXPECT_TRUE(lines.contains(QStringLiteral("      流量校正系数k = 123456789012345汇水面积 F = 500m2 ")));
}

TEST(CalcReport, PaddingStopsWhenTheFillHasNoWidth) {
  // A measure under which spaces add nothing must not hang the calculation.
  const QString padded = PadToWidth(QStringLiteral("abc"), 220, u' ',
                                    [](const QString& s) { return int(QString(s).remove(u' ').size()) * 6; });
  EXPECT_TRUE(padded.startsWith(QStringLiteral("abc")));
  EXPECT_EQ(PadToWidth(QStringLiteral("abc"), 20, u'.', TestSupport::FixedMeasure()), QStringLiteral("abc."));
  // A remembering measure gives what the measure gives.
  int calls = 0;
  const TextMeasure remembering = RememberingMeasure([&](const QString& s) {
    ++calls;
    return int(s.size());
  });
  EXPECT_EQ(remembering(QStringLiteral("abcd")), 4);
  EXPECT_EQ(remembering(QStringLiteral("abcd")), 4);
  EXPECT_EQ(calls, 1);
}

TEST(CalcReport, AReportMeasurePadsAsPadToWidthAndOnlyOnce) {
  int calls = 0;
  const TextMeasure counting = [&](const QString& s) {
    ++calls;
    return TestSupport::FixedMeasure()(s);
  };
  const ReportMeasure measure(counting);
  for (const QString& piece : {QStringLiteral("      重现期         P = 2年"), QStringLiteral("abc")}) {
    const QString padded = measure.pad(piece, 220, u' ');
    EXPECT_EQ(padded, PadToWidth(piece, 220, u' ', TestSupport::FixedMeasure()));
    const int before = calls;
    EXPECT_EQ(measure.pad(piece, 220, u' '), padded);
    EXPECT_EQ(calls, before);
    // Another width or fill is padded anew.
    EXPECT_EQ(measure.pad(piece, 230, u'.'), PadToWidth(piece, 230, u'.', TestSupport::FixedMeasure()));
  }
}

TEST(CalcReport, RoundingOfQAndQ) {
  // q = 0.0004 is shown as 0, and so is Q; exact halves round up.
  LookupTable table;
  table.add(2, 10, Cell(17, "0.0004"));
  table.add(3, 10, Cell(17, "0.0625"));
  const LoadedCity city = City({}, CalcType::LookupTable, table);
  const CalcResult tiny = Calc(city, 2);
  EXPECT_EQ(tiny.q3, 0);
  EXPECT_EQ(tiny.Q, 0);
  EXPECT_TRUE(Lines(tiny).contains(QStringLiteral("      =0(L/s)")));
  EXPECT_EQ(Calc(city, 3).q3, 0.063);
}

TEST(CalcReport, FormulaTheEvaluatorRefusesFailsWithEmptyReport) {
  // No style bits: the calculation expression is empty.
  const CalcResult r = Calc(City({Formula(17, "2011", "0.811", "", "8", "0.711")}), 2);
  EXPECT_EQ(r.failure.kind, CalcFailure::Error);
  EXPECT_EQ(r.failure.message, QStringLiteral("无效的表达式"));
  EXPECT_TRUE(r.report.isEmpty());
  // The notation was settled before the evaluation failed: the panel shows it.
  ASSERT_TRUE(r.intensity.notation.has_value());
  EXPECT_EQ(r.intensity.path, IntensityPath::ChosenFormula);
}
