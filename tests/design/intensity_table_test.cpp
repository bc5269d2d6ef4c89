// The intensity table: every cell is the number the report shows for that P
// and t, empty cells say why, and the exports open in spreadsheets.
#include "DesignFixture.h"
#include "base/NimbrelleError.h"
#include "calc/CalcText.h"
#include "common/CsvText.h"
#include "design/IdfCurves.h"
#include "design/IntensityTable.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace DesignFixture;
using TestSupport::StormRow;

namespace {

// Feeds P and t through the view's input fields, as text, and hands back the report that
// CalculateStorm leaves there. A failed calculation is recorded by EXPECT, because ASSERT cannot
// be used in a function that returns a value, so the caller goes on with whatever text the view
// holds.
QString Report(StormSession& s, const QString& p, const QString& t) {
  s.view.input(Input::RepeatYear) = p;
  s.view.input(Input::StormTime) = t;
  EXPECT_EQ(s.CalculateStorm().kind, CalcOutcome::Done);
  return s.view.report;
}

QString ReportedQ(const QString& report) {
  const auto m = QRegularExpression(QStringLiteral("暴雨强度q = ([0-9.]+)\\(L/S\\.ha\\)")).match(report);
  return m.hasMatch() ? m.captured(1) : QString();
}

// One formula row of the test city. With a1 2001 the fixed values 0.811, 8 and 0.711 give q =
// 2001(1+0.811 lg 2)/(10+8)^0.711 = 318.872 at P 2, t 10, the number other tests here rely on.
QString Row(int id, const QString& a1, const QString& condition, const QString& title, int prior) {
  return StormRow(id, QStringLiteral("测试省"), QStringLiteral("测试市"), 4369, a1, QStringLiteral("0.811"), QString(),
                  QStringLiteral("8"), QStringLiteral("0.711"), condition, title, prior, QString(),
                  QStringLiteral("全市"), QStringLiteral("测试出处"));
}

TEST(IntensityTable, EveryCellOfBeijingClassicIsTheReportsQ) {
  auto f = Real();
  StormSession& s = *f->session;
  Choose(s, QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  auto engine = IntensityEngine::FromSession(s);
  const IntensityTable t = BuildIntensityTable(*engine, DefaultReturnPeriods(), DefaultDurations());
  // The cells lie in one flat list, 8 periods by 11 durations. The assertion stops the test before
  // the loops index into a table of another size.
  ASSERT_EQ(t.cells.size(), 8u * 11u);
  // The engine leaves the session's own report and selection alone.
  const QString before = s.view.report;
  for (std::size_t i = 0; i < t.periods.size(); ++i)
    for (std::size_t j = 0; j < t.durations.size(); ++j) {
      const QString p = CalcText::G(t.periods[i]), d = CalcText::G(t.durations[j]);
      // The same number as the report, which drops trailing zeros (256.3 for 256.300).
      EXPECT_EQ(QText(t.cell(i, j)).toDouble(), ReportedQ(Report(s, p, d)).toDouble())
          << "P " << p.toStdString() << " t " << d.toStdString();
      // q3() is compared without a tolerance, so it has to be the value already rounded as the
      // report prints it; the unrounded q would differ in later digits.
      EXPECT_EQ(t.cell(i, j).q3(), ReportedQ(Report(s, p, d)).toDouble());
    }
  EXPECT_EQ(QText(t.cell(1, 1)), QStringLiteral("318.872"));  // P 2, t 10 with a1 2001
  // The loop above has overwritten the view's report many times. Going back to P 2, t 10 must
  // reproduce the text saved before the loop, so this pair has to match the inputs behind that
  // saved text.
  Report(s, QStringLiteral("2"), QStringLiteral("10"));
  EXPECT_EQ(s.view.report, before);
  EXPECT_TRUE(t.headerLines().join(u'\n').contains(QStringLiteral("2001(1+0.811lgP)")));
}

TEST(IntensityTable, TheWorkedExampleFormulaGives320465) {
  auto f = Open({Row(1, QStringLiteral("2011"), QString(), QStringLiteral("示例"), 0)});
  Choose(*f->session, QStringLiteral("测试省"), QStringLiteral("测试市"));
  auto engine = IntensityEngine::FromSession(*f->session);
  const IntensityTable t = BuildIntensityTable(*engine, {2}, {10});
  EXPECT_EQ(QText(t.cells[0]), QStringLiteral("320.465"));
  // 320.465 × 0.006 = 1.92279, shown with four decimals.
  EXPECT_EQ(IText(t.cells[0]), QStringLiteral("1.9228"));  // q·0.006 mm/min
  // The depth needs the duration as well: 1.92279 mm/min over 10 minutes is 19.2279 mm, shown with
  // two decimals.
  EXPECT_EQ(HText(t.cells[0], 10), QStringLiteral("19.23"));
}

TEST(IntensityTable, AutomaticCityTakesTheFormulaOfEachCellAndLeavesUncoveredCellsEmpty) {
  // Both parts of "P≤10|T≤120" must hold, while "P>10" sets no limit on t. Of the four cells
  // below, P 5 with t 60 takes the first formula, P 20 takes the second at either duration, and P
  // 5 with t 150 finds none.
  auto f = Open({Row(1, QStringLiteral("2001"), QStringLiteral("P≤10|T≤120"), QStringLiteral("低重现期"), 1),
                 Row(2, QStringLiteral("3000"), QStringLiteral("P>10"), QStringLiteral("高重现期"), 2),
                 QStringLiteral("INSERT INTO autocity VALUES (1, '测试省', '测试市', 2)")});
  Choose(*f->session, QStringLiteral("测试省"), QStringLiteral("测试市"));
  auto engine = IntensityEngine::FromSession(*f->session);
  ASSERT_TRUE(engine->automatic());
  const IntensityTable t = BuildIntensityTable(*engine, {5, 20}, {60, 150});
  EXPECT_TRUE(t.cell(0, 0).ok);
  EXPECT_TRUE(t.cell(0, 0).formulaTitle.contains(QStringLiteral("低重现期")));
  EXPECT_TRUE(t.cell(1, 1).formulaTitle.contains(QStringLiteral("高重现期")));
  // P 5, t 150: neither formula holds. Empty, never zero, and a note says why.
  EXPECT_FALSE(t.cell(0, 1).ok);
  EXPECT_EQ(QText(t.cell(0, 1)), QString());
  EXPECT_EQ(t.notes(), QStringList{QStringLiteral("P=5年，t=150分钟：没有对应的公式")});
  EXPECT_TRUE(t.RowsCsv().contains(QStringLiteral("\n5,150,,,\n")));
  // Three filled cells share two formulas, and each formula is listed once.
  EXPECT_EQ(t.formulasUsed.size(), 2u);
  const QString grid = t.GridCsv();
  EXPECT_TRUE(grid.contains(QStringLiteral("测试出处")));
  EXPECT_TRUE(grid.contains(QStringLiteral("没有对应的公式")));
  EXPECT_FALSE(grid.contains(QStringLiteral(",0,"))) << grid.toStdString();
}

// A value the calculation refuses (成都 takes no P below 1) leaves a gap in
// the table and the curve; the note gives the reason after one colon, not
// "…：出错：…".
TEST(IntensityTable, GapsAreNotedWithTheirReasonAfterOneColon) {
  auto f = Real();
  Choose(*f->session, QStringLiteral("四川"), QStringLiteral("成都"));
  auto engine = IntensityEngine::FromSession(*f->session);
  const IntensityTable t = BuildIntensityTable(*engine, {0.5}, {10});
  ASSERT_FALSE(t.cell(0, 0).ok);
  EXPECT_EQ(t.notes(), QStringList{QStringLiteral("P=0.5年，t=10分钟：[重现期P]数值有误，请检查！")});
  const IdfCurve curve = SampleIdfCurve(*engine, 0.5, 5, 60, 20, false);
  // The calculation already refuses the first sample, at t 5. The curve reports the gap once, by
  // where it starts, instead of adding a note for each sample.
  EXPECT_EQ(curve.notes, QStringList{QStringLiteral("P=0.5年的曲线自t=5分钟起空缺（[重现期P]数值有误，请检查！）")});
}

TEST(IntensityTable, LookupCityShowsTableValuesAndFallsBackToFormulas) {
  // The substorm row belongs to city 7 and covers only P 2, t 10. The formula would give 318.872
  // there, so 333.500 can only come from the lookup row; t 20 has no such row and must use the
  // formula.
  auto f = Open({Row(1, QStringLiteral("2001"), QString(), QStringLiteral("公式"), 1),
                 QStringLiteral("INSERT INTO autocity VALUES (7, '测试省', '测试市', 3)"),
                 QStringLiteral("INSERT INTO substorm VALUES (7, 2, 10, 17, 333.5)")});
  Choose(*f->session, QStringLiteral("测试省"), QStringLiteral("测试市"));
  auto engine = IntensityEngine::FromSession(*f->session);
  const IntensityTable t = BuildIntensityTable(*engine, {2}, {10, 20});
  EXPECT_EQ(QText(t.cell(0, 0)), QStringLiteral("333.500"));
  EXPECT_EQ(t.cell(0, 0).formula, QStringLiteral("直接查表"));
  EXPECT_TRUE(t.cell(0, 1).ok);
  EXPECT_NE(t.cell(0, 1).formula, QStringLiteral("直接查表"));
}

TEST(NumberLists, OnlyPositiveNumbersSeparatedByCommas) {
  EXPECT_EQ(ParseNumberList(QStringLiteral("1, 2,3.5"), QStringLiteral("重现期")), (std::vector<double>{1, 2, 3.5}));
  // In order: no text, an empty item, zero, a negative number, trailing letters, and a wrong
  // separator. One bad item rejects the whole list.
  for (const char* bad : {"", "1,,2", "0", "-1", "2a", "1;2"})
    EXPECT_THROW(ParseNumberList(QString::fromUtf8(bad), QStringLiteral("重现期")), NimbrelleError) << bad;
}

TEST(IntensityTableExport, CsvCarriesAByteOrderMarkAndXlsxIsAValidWorkbook) {
  auto f = Real();
  Choose(*f->session, QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  auto engine = IntensityEngine::FromSession(*f->session);
  const IntensityTable t = BuildIntensityTable(*engine, DefaultReturnPeriods(), DefaultDurations());
  const QByteArray csv = CsvText::EncodeWithBom(t.GridCsv());
  EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
  // Decode has to remove the byte order mark, otherwise the text would start with U+FEFF and not
  // with the title.
  EXPECT_TRUE(CsvText::Decode(csv).startsWith(QStringLiteral("暴雨强度查算表")));

  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/查算表.xlsx");
  t.SaveXlsx(path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.startsWith("PK\x03\x04"));
  // A zip archive stores entry names uncompressed, so a plain byte search finds them even when the
  // contents are compressed.
  for (const char* entry :
       {"[Content_Types].xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"})
    EXPECT_TRUE(bytes.contains(entry)) << entry;
  // Where unzip is at hand, the archive must test clean and the sheet hold the value.
  const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
  if (!unzip.isEmpty()) {
    QProcess check;
    check.start(unzip, {QStringLiteral("-tq"), path});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
    QProcess sheet;
    sheet.start(unzip, {QStringLiteral("-p"), path, QStringLiteral("xl/worksheets/sheet1.xml")});
    ASSERT_TRUE(sheet.waitForFinished(30000));
    // The value stands in the cell itself, so it is stored as a number. A shared string would
    // leave only its index between these tags.
    EXPECT_TRUE(sheet.readAllStandardOutput().contains("<v>318.872</v>"));
  }

  // A workbook that cannot be written is an error, never a silent success.
  const QString blocked = dir.path() + QStringLiteral("/no-such-folder/t.xlsx");
  // The parent folder does not exist, and SaveXlsx must not create it.
  EXPECT_THROW(t.SaveXlsx(blocked), NimbrelleError);
}

TEST(CsvText, QuotingParsingAndFormulaNeutralising) {
  EXPECT_EQ(CsvText::Field(QStringLiteral("a,b")), QStringLiteral("\"a,b\""));
  EXPECT_EQ(CsvText::Field(QStringLiteral("say \"x\"")), QStringLiteral("\"say \"\"x\"\"\""));
  EXPECT_EQ(CsvText::SafeField(QStringLiteral("=cmd()")), QStringLiteral("'=cmd()"));
  // A leading minus alone does not earn the apostrophe: a plain negative number must stay a number
  // in the spreadsheet.
  EXPECT_EQ(CsvText::SafeField(QStringLiteral("-5")), QStringLiteral("-5"));
  // The input mixes CRLF and LF line ends, a blank line, a line break inside quotes and a last row
  // without a line end. The blank line yields no row, while ",x" keeps its empty first field.
  const auto rows = CsvText::Parse(QStringLiteral("a,\"b,\"\"c\"\"\"\r\n\r\n,x\n\"multi\nline\",y"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (QStringList{"a", "b,\"c\""}));
  EXPECT_EQ(rows[1], (QStringList{"", "x"}));
  EXPECT_EQ(rows[2], (QStringList{"multi\nline", "y"}));
}

}  // namespace
