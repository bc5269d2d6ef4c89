#include "base/NimbrelleError.h"
#include "compile/FormulaCompilation.h"
#include "compile/RainSample.h"
#include "compile/SheetFile.h"
#include "store/XlsxWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cmath>
#include <random>

namespace {

const char* const kHeader = "年份,5,10,15,20,30,45,60,90,120,150,180";

// Depths of one year: a smooth rise, scaled by `k`.
QString YearRow(int year, double k) {
  QStringList cells{QString::number(year)};
  for (double t : {5, 10, 15, 20, 30, 45, 60, 90, 120, 150, 180})
    cells << QString::number(k * 10.5 / std::pow(t + 9, 0.7) * t, 'f', 1);
  return cells.join(u',');
}

// A sample of `years` years from 1981 with depths in mm.
QString Sample(int years, const QString& unitLine = QStringLiteral("# 单位：mm")) {
  QStringList lines{unitLine, QString::fromUtf8(kHeader)};
  for (int y = 0; y < years; ++y) lines << YearRow(1981 + y, 0.6 + 0.9 * ((y * 7) % 13) / 13.0);
  return lines.join(u'\n') + u'\n';
}

std::vector<CsvText::Record> Rows(const QString& text) { return CsvText::ParseRecords(text); }

// Replaces line `n` (from 1) of the text.
QString WithLine(QString text, int n, const QString& line) {
  QStringList lines = text.split(u'\n');
  lines[n - 1] = line;
  return lines.join(u'\n');
}

TEST(RainSample, ReadsDepthsAndIntensitiesAlike) {
  const RainSample depths = ReadRainSample(Rows(Sample(30)), SampleUnit::Unstated);
  EXPECT_EQ(depths.yearCount(), 30);
  EXPECT_EQ(depths.firstYear(), 1981);
  EXPECT_EQ(depths.lastYear(), 2010);
  ASSERT_EQ(depths.durations.size(), 11u);
  EXPECT_EQ(depths.unitRead, SampleUnit::DepthMm);
  EXPECT_TRUE(depths.warnings.isEmpty()) << depths.warnings.join(u'\n').toStdString();
  // The same figures as intensities (mm/min), columns in another order and
  // headed "5min": the same sample.
  QStringList lines{QStringLiteral("year,180min,5min,10 min,15分钟,20,30,45,60,90,120,150,")};
  for (int y = 0; y < 30; ++y) {
    QStringList cells{QString::number(1981 + y)};
    for (double t : {180, 5, 10, 15, 20, 30, 45, 60, 90, 120, 150})
      cells << QString::number(
          depths.intensity[std::size_t(std::find(depths.durations.begin(), depths.durations.end(), t) -
                                       depths.durations.begin())][std::size_t(y)],
          'f', 12);
    lines << cells.join(u',') + u',';
  }
  const RainSample intensities = ReadRainSample(Rows(lines.join(u'\n')), SampleUnit::IntensityMmPerMin);
  ASSERT_EQ(intensities.durations, depths.durations);
  for (std::size_t d = 0; d < depths.durations.size(); ++d)
    for (std::size_t y = 0; y < 30; ++y) EXPECT_NEAR(intensities.intensity[d][y], depths.intensity[d][y], 1e-9);
}

TEST(RainSample, BadInputIsRefusedNamingRowAndColumn) {
  const QString good = Sample(25);
  // Line 3 holds 1981, line 4 1982.
  const struct {
    QString text;
    SampleUnit unit;
    const char* message;  // a part of the message
  } cases[] = {
      {WithLine(good, 4, QStringLiteral("1982,5.0,,9,10,12,14,15,18,19,20,22")), SampleUnit::Unstated,
       "第4行（1982年）“10”列缺少数值"},
      {WithLine(good, 4, QStringLiteral("1982,5.0,7,9,10,12,14,15,18,19,20,二十")), SampleUnit::Unstated,
       "第4行（1982年）“180”列“二十”不是数值"},
      {WithLine(good, 4, QStringLiteral("1982,5.0,7,9,10,12,14,15,18,19,20,-22")), SampleUnit::Unstated,
       "第4行（1982年）“180”列的数值-22小于0"},
      {WithLine(good, 4, QStringLiteral("1982,5.0,7,9,8.5,12,14,15,18,19,20,22")), SampleUnit::Unstated,
       "第4行（1982年）“20”列：20分钟的雨量8.5mm小于15分钟的9mm"},
      {WithLine(good, 4, YearRow(1981, 1)), SampleUnit::Unstated, "第4行的年份1981与第3行重复"},
      {WithLine(good, 4, YearRow(82, 1)), SampleUnit::Unstated, "第4行的年份“82”不是四位数的年份"},
      {WithLine(good, 4, YearRow(1982, 1) + QStringLiteral(",33")), SampleUnit::Unstated, "第4行第13列“33”在表头之外"},
      {WithLine(good, 2, QStringLiteral("年份,5,10,15,20,30,45,60,90,120,150,3小时")), SampleUnit::Unstated,
       "第2行第12列的表头“3小时”不是历时"},
      {WithLine(good, 2, QStringLiteral("年份,5,10,15,20,30,45,60,90,120,150,5min")), SampleUnit::Unstated,
       "第2行的历时“5”与“5min”重复"},
      {WithLine(good, 2, QStringLiteral("P,5,10,15,20,30,45,60,90,120,150,180")), SampleUnit::Unstated,
       "这是一张i–t–P表"},
      {WithLine(good, 1, QStringLiteral("# 资料")), SampleUnit::Unstated, "没有说明数值的单位"},
      {good, SampleUnit::IntensityMmPerMin, "与指定的单位mm/min不同"},
      {Sample(25, QStringLiteral("# 单位：mm/min")), SampleUnit::Unstated, "这像是雨量（mm）而不是雨强"},
      {Sample(9), SampleUnit::Unstated, "只有9年的资料，至少需要10年"},
      {QStringLiteral("# 单位：mm\n年份,5,10,60\n1981,1,2,3\n"), SampleUnit::Unstated, "只有3个历时"},
      {QStringLiteral("# 单位：mm\n"), SampleUnit::Unstated, "文件中没有数据"},
  };
  for (const auto& c : cases) {
    try {
      ReadRainSample(Rows(c.text), c.unit);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const NimbrelleError& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
          << "wanted: " << c.message << "\n   got: " << e.message().toStdString();
    }
  }
}

TEST(RainSample, ShortRecordsAreWarnedAbout) {
  const struct {
    int years;
    const char* warning;
  } cases[] = {{12, "只有12年的资料：年最大值法至少需要20年"}, {25, "宜用30年以上的资料"}};
  for (const auto& c : cases) {
    const RainSample s = ReadRainSample(Rows(Sample(c.years)), SampleUnit::Unstated);
    ASSERT_EQ(s.warnings.size(), 1) << c.years;
    EXPECT_TRUE(s.warnings.first().contains(QString::fromUtf8(c.warning))) << s.warnings.first().toStdString();
  }
  // A gap in the years is said too (1982 and 2011–2014).
  QString gap = Sample(30);
  gap = WithLine(gap, 4, YearRow(2015, 1.1));
  const RainSample s = ReadRainSample(Rows(gap), SampleUnit::Unstated);
  EXPECT_TRUE(s.warnings.join(u'\n').contains(QStringLiteral("1981–2015年中缺5年的资料")))
      << s.warnings.join(u'\n').toStdString();
}

TEST(RainSample, TablesAreReadAndCheckedAsSamplesAre) {
  const QString table = QStringLiteral(
      "# 单位：mm/min\n"
      "P,5,10,15,20,30,45,60,90,120,150,180\n"
      "5,2.2,1.8,1.5,1.3,1.1,0.87,0.73,0.57,0.48,0.41,0.36\n"
      "2,1.6,1.25,1.04,0.9,0.72,0.57,0.47,0.36,0.3,0.26,0.23\n");
  const GivenFrequencyTable t = ReadFrequencyTable(Rows(table), SampleUnit::Unstated);
  EXPECT_EQ(t.periods, (std::vector<double>{2, 5}));  // in order of P
  EXPECT_DOUBLE_EQ(t.intensity[1][0], 2.2);
  EXPECT_TRUE(t.warnings.isEmpty());
  const struct {
    QString text;
    const char* message;
  } cases[] = {
      {WithLine(table, 2, QStringLiteral("年份,5,10,15,20,30,45,60,90,120,150,180")), "这是逐年的样本"},
      {WithLine(table, 4, QStringLiteral("5,1.6,1.25,1.04,0.9,0.72,0.57,0.47,0.36,0.3,0.26,0.23")),
       "第4行的重现期5年与第3行重复"},
      {WithLine(table, 4, QStringLiteral("0.5,1.6,1.25,1.04,0.9,0.72,0.57,0.47,0.36,0.3,0.26,0.23")),
       "第4行的重现期“0.5”有误"},
      {WithLine(table, 4, QStringLiteral("2,1.6,0,1.04,0.9,0.72,0.57,0.47,0.36,0.3,0.26,0.23")),
       "第4行（P=2年）“10”列的数值应大于0"},
      {WithLine(table, 4, QStringLiteral("2,1.6,0.5,1.04,0.9,0.72,0.57,0.47,0.36,0.3,0.26,0.23")),
       "第4行（P=2年）“10”列：10分钟的雨量5mm小于5分钟的8mm"},
  };
  for (const auto& c : cases) {
    try {
      ReadFrequencyTable(Rows(c.text), SampleUnit::Unstated);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const NimbrelleError& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
          << "wanted: " << c.message << "\n   got: " << e.message().toStdString();
    }
  }
}

TEST(SheetFile, ReadsGbkTextAndWorkbooksLikeUtf8Text) {
  QTemporaryDir dir;
  const QString text = Sample(20);
  const QString gbkPath = dir.filePath(QStringLiteral("样本.csv"));
  QStringEncoder gbk("GBK");
  TestSupport::WriteFile(gbkPath, gbk.encode(text));
  const RainSample fromText = ReadRainSample(Rows(text), SampleUnit::Unstated);
  const RainSample fromGbk = ReadRainSample(SheetFile::Read(gbkPath), SampleUnit::Unstated);
  EXPECT_EQ(fromGbk.intensity, fromText.intensity);

  // The same rows as a workbook: numbers as numbers, texts as shared strings.
  XlsxWriter book(QStringLiteral("样本"));
  const std::vector<CsvText::Record> rows = Rows(text);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (qsizetype c = 0; c < rows[r].fields.size(); ++c) {
      double v = 0;
      bool number = false;
      v = rows[r].fields.at(c).toDouble(&number);
      if (number)
        book.writeNumber(int(r), int(c), v);
      else
        book.writeText(int(r), int(c), rows[r].fields.at(c));
    }
  const QString xlsxPath = dir.filePath(QStringLiteral("样本.xlsx"));
  book.save(xlsxPath);
  const std::vector<CsvText::Record> read = SheetFile::Read(xlsxPath);
  ASSERT_EQ(read.size(), rows.size());
  EXPECT_EQ(read[1].line, 2);  // rows keep the numbers a spreadsheet shows
  const RainSample fromBook = ReadRainSample(read, SampleUnit::Unstated);
  EXPECT_EQ(fromBook.intensity, fromText.intensity);

  // A file that is no workbook says so.
  TestSupport::WriteFile(dir.filePath(QStringLiteral("假.xlsx")), "not a zip");
  EXPECT_THROW(SheetFile::Read(dir.filePath(QStringLiteral("假.xlsx"))), NimbrelleError);
  EXPECT_EQ(SheetFile::ColumnNumber(QStringLiteral("A")), 1);
  EXPECT_EQ(SheetFile::ColumnNumber(QStringLiteral("AB")), 28);
  EXPECT_EQ(SheetFile::ColumnNumber(QStringLiteral("A1")), 0);
}

TEST(RainSample, NoInputCrashesTheChain) {
  // Damaged copies of a good file: every one is either compiled or refused
  // with the system's own error, never anything else.
  const QString good = Sample(22);
  const QString alphabet = QStringLiteral("0123456789.,-\n# 年份mm/minP\"");
  std::mt19937 random(99);
  int refused = 0;
  for (int k = 0; k < 300; ++k) {
    QString text = good;
    const int edits = 1 + int(random() % 6);
    for (int e = 0; e < edits; ++e) {
      const qsizetype at = qsizetype(random() % std::uint32_t(text.size()));
      switch (random() % 3) {
        case 0: text.remove(at, 1 + qsizetype(random() % 4)); break;
        case 1: text.insert(at, alphabet.at(qsizetype(random() % std::uint32_t(alphabet.size())))); break;
        default: text[at] = alphabet.at(qsizetype(random() % std::uint32_t(alphabet.size()))); break;
      }
    }
    try {
      const bool asTable = k % 5 == 0;
      if (asTable)
        CompileFromTable(ReadFrequencyTable(Rows(text), SampleUnit::Unstated), CompileOptions{});
      else
        CompileFromSample(ReadRainSample(Rows(text), SampleUnit::Unstated), CompileOptions{});
    } catch (const NimbrelleError&) {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
