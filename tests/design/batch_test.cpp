// Batch calculation: every row as the window would calculate it, a bad row
// never stops the others, and the file formats engineers use.
#include "DesignFixture.h"
#include "base/NimbrelleError.h"
#include "common/CsvText.h"
#include "design/BatchCalc.h"

#include <QStringEncoder>
#include <QTemporaryDir>

using namespace DesignFixture;

namespace {

TEST(Batch, EachRowIsCalculatedOnItsOwnAndMatchesTheReport) {
  auto f = Real();
  StormSession& s = *f->session;
  BatchInput input =
      ParseBatchInput(QStringLiteral("province,city,formula,P,t,k,F,psi\n"
                                     "北京,北京(经典版),,2,10,1,500,0.65\n"
                                     "北京,没有这个城市,,2,10,1,500,0.65\n"
                                     "北京,北京(经典版),,0,10,1,500,0.65\n"
                                     "北京,北京(经典版),9,2,10,1,500,0.65\n"
                                     "广东,广州,,5,30,1,10000,0.8\n"
                                     "没有这个省,某市,,2,10,1,500,0.65\n"
                                     "北京,北京(经典版),1,3,15,1.5,2000,0.9\n"));
  ASSERT_EQ(input.rows.size(), 7u);
  BatchCalculator calc(s);
  int reported = 0;
  const int failed = calc.Run(input.rows, [&](int done, int total) {
    EXPECT_EQ(total, 7);
    reported = done;
    return true;
  });
  EXPECT_EQ(reported, 7);
  EXPECT_EQ(failed, 4);
  const auto& r = input.rows;
  EXPECT_TRUE(r[0].ok);
  EXPECT_EQ(r[0].q, QStringLiteral("318.872"));
  EXPECT_EQ(r[0].flow, QStringLiteral("10.36"));  // 1*0.65*318.872*500/10000
  EXPECT_TRUE(r[0].formulaText.contains(QStringLiteral("2001")));
  EXPECT_EQ(r[1].message, QStringLiteral("北京没有找到城市：没有这个城市"));
  EXPECT_EQ(r[2].message, QStringLiteral("出错：[重现期P]数值有误，请检查！"));
  EXPECT_EQ(r[3].message, QStringLiteral("北京-北京(经典版)没有第9个公式"));
  EXPECT_TRUE(r[4].ok) << r[4].message.toStdString();
  EXPECT_FALSE(r[4].formulaTitle.isEmpty());
  EXPECT_EQ(r[5].message, QStringLiteral("没有找到省份：没有这个省"));
  EXPECT_TRUE(r[6].ok);
  EXPECT_EQ(r[6].line, 8);

  // The same rows, calculated one at a time in the window, give the same numbers.
  for (const BatchRow& row : {r[4], r[6]}) {
    Choose(s, row.province, row.city);
    s.view.inputs = {row.p, row.t, row.k, row.f, row.psi};
    ASSERT_EQ(s.CalculateStorm().kind, CalcOutcome::Done);
    EXPECT_TRUE(s.view.report.contains(QStringLiteral("暴雨强度q = %1(L/S.ha)").arg(row.q)));
    EXPECT_TRUE(s.view.report.contains(QStringLiteral("=%1(L/s)").arg(row.flow)));
  }

  const QStringList out = BatchOutputCsv(input.rows).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(out.size(), 8);
  EXPECT_EQ(out[0], QStringLiteral("province,city,formula,P,t,k,F,psi,q,Q,formula_title,formula,message"));
  EXPECT_TRUE(out[1].startsWith(QStringLiteral("北京,北京(经典版),,2,10,1,500,0.65,318.872,10.36,")));
}

TEST(Batch, HeaderColumnsInAnyOrderAndGbkFiles) {
  auto f = Real();
  QStringEncoder gbk("GB18030");
  ASSERT_TRUE(gbk.isValid());
  const QByteArray bytes = gbk(QStringLiteral("P,t,City,Province,k,F,psi\r\n2,10,北京(经典版),北京,1,500,0.65\r\n"));
  ASSERT_NE(bytes, QStringLiteral("x").toUtf8());
  BatchInput input = ParseBatchInput(CsvText::Decode(bytes));
  ASSERT_EQ(input.rows.size(), 1u);
  EXPECT_EQ(input.rows[0].city, QStringLiteral("北京(经典版)"));
  BatchCalculator(*f->session).Run(input.rows);
  EXPECT_EQ(input.rows[0].q, QStringLiteral("318.872"));

  EXPECT_THROW(ParseBatchInput(QStringLiteral("province,city,P,t,k,F\n")), NimbrelleError);  // no psi
  EXPECT_THROW(ParseBatchInput(QString()), NimbrelleError);
}

TEST(Batch, FactorsOfTheFlowMustBePositiveRowByRow) {
  auto f = Real();
  BatchInput input =
      ParseBatchInput(QStringLiteral("province,city,P,t,k,F,psi\n"
                                     "北京,北京(经典版),2,10,-1,500,0.65\n"
                                     "北京,北京(经典版),2,10,1,0,0.65\n"
                                     "北京,北京(经典版),2,10,1,500,-0.65\n"
                                     "北京,北京(经典版),2,10,1,500,0.65\n"));
  EXPECT_EQ(BatchCalculator(*f->session).Run(input.rows), 3);
  const char* names[] = {"[流量校正系数k]", "[汇水面积F]", "[综合径流系数ψ]"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(input.rows[std::size_t(i)].ok);
    EXPECT_TRUE(input.rows[std::size_t(i)].flow.isEmpty());
    EXPECT_EQ(input.rows[std::size_t(i)].message,
              QStringLiteral("出错：%1必须大于0，请检查！").arg(QString::fromUtf8(names[i])));
  }
  EXPECT_TRUE(input.rows[3].ok);
}

TEST(Batch, InputsThatCannotBeReadAsMeantAreRefusedWithTheirPlace) {
  const struct {
    const char* text;
    const char* message;
  } rows[] = {
      // An unclosed quote would swallow every row after it.
      {"province,city,P,t,k,F,psi\n北京,北京,2,10,1,500,0.65\n\"北京,北京,2,10,1,500,0.65\n北京,北京,2,10,1,500,0.65\n",
       "第3行的双引号没有配对的结束引号"},
      {"province,city,P,t,k,F,psi,P\n北京,北京,2,10,1,500,0.65,5\n", "\"P\"列出现了两次（第3列和第8列）"},
      {"Province,city,P,t,k,F,psi,province\n", "\"province\"列出现了两次（第1列和第8列）"},
  };
  for (const auto& row : rows) {
    try {
      ParseBatchInput(QString::fromUtf8(row.text));
      ADD_FAILURE() << "accepted: " << row.text;
    } catch (const NimbrelleError& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(row.message))) << e.message().toStdString();
    }
  }
  // A quoted field may still hold a line break; row numbers are line numbers,
  // blank lines included.
  const BatchInput ok = ParseBatchInput(
      QStringLiteral("province,city,P,t,k,F,psi\n\n\"北\n京\",x,2,10,1,500,0.65\ny,z,2,10,1,500,0.65\n"));
  ASSERT_EQ(ok.rows.size(), 2u);
  EXPECT_EQ(ok.rows[0].province, QStringLiteral("北\n京"));
  EXPECT_EQ(ok.rows[0].line, 3);
  EXPECT_EQ(ok.rows[1].line, 5);
}

TEST(Batch, Utf16FilesWithTheirMarkAreRead) {
  const QString text = QStringLiteral("province,city,P,t,k,F,psi\r\n北京,北京(经典版),2,10,1,500,0.65\r\n");
  QStringEncoder le(QStringEncoder::Utf16LE), be(QStringEncoder::Utf16BE);
  for (const QByteArray& bytes :
       {QByteArray("\xFF\xFE") + QByteArray(le.encode(text)), QByteArray("\xFE\xFF") + QByteArray(be.encode(text))}) {
    const BatchInput input = ParseBatchInput(CsvText::Decode(bytes));
    ASSERT_EQ(input.rows.size(), 1u);
    EXPECT_EQ(input.rows[0].city, QStringLiteral("北京(经典版)"));
  }
}

TEST(Batch, OutputIsSavedWholeWithAByteOrderMarkAndNoFormulasForSpreadsheets) {
  std::vector<BatchRow> rows(1);
  rows[0].province = QStringLiteral("=HYPERLINK(\"x\")");
  rows[0].message = QStringLiteral("没有找到省份");
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/结果.csv");
  TestSupport::WriteFile(path, "old");
  SaveBatchOutput(path, rows);
  const QByteArray bytes = TestSupport::ReadFile(path);
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(CsvText::Decode(bytes).contains(QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\"")));
  EXPECT_THROW(SaveBatchOutput(dir.path() + QStringLiteral("/missing/out.csv"), rows), NimbrelleError);
}

}  // namespace
