// The report of a formula calculation: the formula, inputs and results blocks.
#include "CalcHarness.h"

#include <cmath>

using namespace CalcTest;

namespace {
const QString sp(int n) { return QString(n, u' '); }
}  // namespace

TEST(CalcReport, WorkedExampleGivesTheTwelveLinesExactly) {
  Harness h;
  h.add(Example());
  h.inputs("2", "10", "1", "500", "0.65");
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
  EXPECT_EQ(h.report(), expected);
  EXPECT_EQ(h.calc.CalcReport, expected);
  EXPECT_EQ(h.calc.CurrentFormula, h.calc.CityFormulas.at(0));
  // The expression keeps P and t substituted until the next notation.
  EXPECT_EQ(h.calc.CurrentFormula->A_计算公式, QStringLiteral("2011*(1+0.811*(10g2))/(10+8)^(0.711)"));
  EXPECT_EQ(h.view.panel.mode, PanelMode::Formula);
  EXPECT_EQ(h.view.panel.symbol, QStringLiteral("q="));
  EXPECT_EQ(h.view.panel.numerator, QStringLiteral("2011(1+0.811lgP)"));
  EXPECT_EQ(h.view.panel.denominator, QStringLiteral("(t+8)"));
  EXPECT_EQ(h.view.panel.exponent, QStringLiteral("0.711"));
  EXPECT_EQ(h.view.panel.unit, QStringLiteral("(L/s.ha)"));
}

TEST(CalcReport, SecondRunRebuildsTheReportAndExpression) {
  Harness h;
  h.add(Example());
  h.inputs("2");
  const QString first = h.report();
  h.inputs("5", "20");
  const QString second = h.report();
  EXPECT_NE(first, second);
  EXPECT_EQ(Lines(second).first(), QStringLiteral("计算过程："));
  EXPECT_EQ(second.count(QStringLiteral("暴雨强度公式：")), 1);
  EXPECT_EQ(h.calc.CurrentFormula->A_计算公式, QStringLiteral("2011*(1+0.811*(10g5))/(20+8)^(0.711)"));
}

TEST(CalcReport, UnitFieldConvertsToLsHa) {
  // The same body read as q, as i in mm/min and as i in mm/h, and without a unit.
  const double raw = 2011 * (1 + 0.811 * std::log10(2.0)) / std::pow(18.0, 0.711);
  struct Row {
    int kind;
    double q;
  } rows[] = {{4369, raw}, {4386, raw / 0.006}, {4402, raw / 0.006 / 60}, {4353 /* q, no unit */, raw}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    Harness h;
    TFormulaObject f = Example();
    f.Formula_Type = row.kind;
    h.add(f);
    h.inputs("2");
    EXPECT_NEAR(ReportedQ(h.report()), row.q, 0.0005 + row.q * 1e-12);
  }
}

TEST(CalcReport, ZeroAreaIsRefusedRatherThanReportedAsNoFlow) {
  Harness h;
  h.add(Example());
  h.inputs("2", "10", "1", "0");
  const CalcOutcome outcome = h.run();
  EXPECT_EQ(outcome.kind, CalcOutcome::InputRejected);
  EXPECT_EQ(outcome.message, QStringLiteral("出错：[汇水面积F]必须大于0，请检查！"));
  EXPECT_TRUE(h.view.report.isEmpty());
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
    Harness h;
    TFormulaObject f = Example();
    f.A_source = row.source;
    f.A_Area = row.area;
    f.A_condition = row.condition;
    f.A_title = row.title;
    h.add(f);
    h.inputs("2");
    const QStringList lines = Lines(h.report());
    ASSERT_GE(lines.size(), 4);
    const qsizetype end = lines.indexOf(QStringLiteral("其中："));
    EXPECT_EQ(lines.mid(3, end - 3), row.expected);
  }
}

TEST(CalcReport, WidePiecesGetNoPadding) {
  Harness h;
  h.add(Example());
  // Under the fixed measure these P and k pieces are already 264 and 222 px wide.
  h.inputs("0.123456789012345", "10", "123456789012345");
  const QStringList lines = Lines(h.report());
  EXPECT_TRUE(lines.contains(QStringLiteral("      重现期         P = 0.123456789012345年  降雨历时 t = 10分钟")));
  EXPECT_TRUE(lines.contains(QStringLiteral("      流量校正系数k = 123456789012345汇水面积 F = 500m2 ")));
}

TEST(CalcReport, PaddingStopsWhenTheFillHasNoWidth) {
  // A measure under which spaces add nothing must not hang the calculation.
  const QString padded = PadToWidth(QStringLiteral("abc"), 220, u' ',
                                    [](const QString& s) { return int(QString(s).remove(u' ').size()) * 6; });
  EXPECT_TRUE(padded.startsWith(QStringLiteral("abc")));
  EXPECT_EQ(PadToWidth(QStringLiteral("abc"), 20, u'.', TestSupport::FixedMeasure()), QStringLiteral("abc."));
}

TEST(CalcReport, FormulaTheEvaluatorRefusesFailsWithEmptyMemo) {
  Harness h;
  // No style bits: the calculation expression is empty.
  h.add(Formula(17, "2011", "0.811", "", "8", "0.711"));
  h.view.report = QStringLiteral("old");
  h.inputs("2");
  const CalcOutcome outcome = h.run();
  EXPECT_EQ(outcome.kind, CalcOutcome::Failed);
  EXPECT_EQ(outcome.message, QStringLiteral("无效的表达式"));
  EXPECT_TRUE(h.view.report.isEmpty());
}
