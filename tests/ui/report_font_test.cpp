// The report's font table against the memo's font as this machine draws it:
// the report's padding must be what the window's font would give.
#include "../calc/CalcRows.h"

#include "calc/ReportFont.h"
#include "common/MemoFont.h"
#include "formula/NumberText.h"

#include <gtest/gtest.h>
#include <QFontInfo>
#include <QFontMetrics>

using namespace CalcTest;

namespace {

// The font the table was measured in; elsewhere there is nothing to compare.
bool MemoFontIsTheTablesFont() { return QFontInfo(MemoFont()).family() == QStringLiteral("Noto Sans CJK SC"); }

}  // namespace

TEST(ReportFont, TheTableGivesTheMemoFontsWidths) {
  if (!MemoFontIsTheTablesFont())
    GTEST_SKIP() << "the memo font here is " << QFontInfo(MemoFont()).family().toStdString();
  const QFontMetrics metrics(MemoFont());
  QString ascii;
  for (char16_t c = 0x20; c < 0x7F; ++c) ascii += QChar(c);
  for (QChar c : ascii + QStringLiteral("重现期流量校正系数年"))
    EXPECT_EQ(ReportFontWidth(c), metrics.horizontalAdvance(c)) << "U+" << std::hex << int(c.unicode());
  // The characters the padded pieces hold, to the 1/64 pixel: 32 of each
  // pair, both ways round, where kerning shows.
  const QString pieces = QStringLiteral(" +-.0123456789=EPk重年");
  for (QChar a : pieces)
    for (QChar b : pieces) {
      QString run;
      for (int i = 0; i < 32; ++i) run += QString(a) + b;
      EXPECT_EQ(ReportFontWidth(run), metrics.horizontalAdvance(run))
          << QString(a).toStdString() << QString(b).toStdString();
    }
}

TEST(ReportFont, ReportsArePaddedAsInTheMemoFont) {
  if (!MemoFontIsTheTablesFont())
    GTEST_SKIP() << "the memo font here is " << QFontInfo(MemoFont()).family().toStdString();
  auto metrics = std::make_shared<QFontMetrics>(MemoFont());
  const ReportMeasure memo([metrics](const QString& text) { return metrics->horizontalAdvance(text); });
  const ReportMeasure table(ReportFontMeasure());
  const LoadedCity city = City({Example()});
  // P and k as users type them, and numbers long enough to need no padding
  // or written with an exponent.
  std::vector<double> values;
  for (int i = 1; i <= 2000; ++i) values.push_back(i / 20.0);
  for (double v : {0.000123456789, 1.5e-7, 3.0892e-07, 123456789.123, 1e15, 2.5e20, 0.1 + 0.2, 1.0 / 3})
    values.push_back(v);
  for (double v : values) {
    for (const CalcInputs& inputs : {CalcInputs{v, 10, 1, 500, 0.65}, CalcInputs{2, 10, v, 500, 0.65}}) {
      CalcRequest request;
      request.city = &city;
      request.inputs = inputs;
      request.measure = &memo;
      const CalcResult drawn = calculate(request);
      request.measure = &table;
      const CalcResult tabled = calculate(request);
      // Below P = 0.1 the example formula has no intensity; k covers those.
      if (!drawn.ok()) continue;
      ASSERT_EQ(tabled.report, drawn.report) << NumberText::General(v).toStdString();
    }
  }
}
