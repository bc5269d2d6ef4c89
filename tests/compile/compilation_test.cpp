#include "PublishedData.h"
#include "base/NimbrelleError.h"
#include "compile/CompilationReport.h"
#include "compile/FormulaCompilation.h"
#include "formula/Formula.h"
#include "formula/Notation.h"
#include "formula/NumberText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>

namespace {

const QString kExample = QStringLiteral(NIMBRELLE_SOURCE_DIR "/docs/manual/examples/雨量样本.csv");

// q of a formula record at P and t, worked out as the calculation does it:
// the notation's expression with P and t written in, by the evaluator.
double EvaluateRecord(const TFormulaObject& record, double P, double t) {
  QString e = BuildNotation(record).calculation;
  e.replace(QStringLiteral("p"), NumberText::Plain(P), Qt::CaseInsensitive);
  e.replace(QStringLiteral("t"), NumberText::Plain(t), Qt::CaseInsensitive);
  return TFormula().Calc(e);
}

TEST(FormulaCompilation, ManualExampleRunsTheWholeChain) {
  const CompilationResult r = CompileFile(kExample, false, CompileOptions{});
  EXPECT_EQ(r.sample.yearCount(), 40);
  EXPECT_EQ(r.frequencies.size(), 11u);
  EXPECT_EQ(r.table.periods, StandardPeriods(false));
  EXPECT_EQ(r.singles.size(), 8u);
  ASSERT_TRUE(r.general100.has_value());
  EXPECT_TRUE(r.general.accuracy.passes()) << r.Verdict().toStdString();
  EXPECT_TRUE(r.Verdict().contains(QStringLiteral("通过精度检验")));
  EXPECT_TRUE(r.Provenance().startsWith(QStringLiteral("由1981–2020年资料编制（年最大值法，40年）")))
      << r.Provenance().toStdString();

  // The formula record is the fitted formula, as the calculation reads it.
  const TFormulaObject record = r.Record();
  EXPECT_EQ(record.Formula_Type, FormulaKind::Q_One_Lg);
  for (double P : {2.0, 5.0, 20.0})
    for (double t : {5.0, 30.0, 180.0})
      EXPECT_NEAR(EvaluateRecord(record, P, t) / (167 * r.general.formula.Intensity(P, t)), 1, 1e-12);
  EXPECT_EQ(r.FormulaText(), BuildNotation(record).display);

  // The table is what the chosen curves give.
  for (std::size_t d = 0; d < r.frequencies.size(); ++d)
    EXPECT_DOUBLE_EQ(r.table.at(r.table.periodIndex(10), d), r.frequencies[d].chosenFit().Quantile(0.1));

  // P = 1 year, asked for, is converted; the general formula leaves it out.
  CompileOptions withOne;
  withOne.withOneYear = true;
  const CompilationResult one = CompileFile(kExample, false, withOne);
  EXPECT_EQ(one.table.periods.front(), 1);
  EXPECT_NEAR(1 / ExceedanceOfPeriod(1), 1.582, 0.001);
  EXPECT_EQ(one.general.formula.A1, r.general.formula.A1);
  EXPECT_TRUE(CompilationReportText(one).contains(QStringLiteral("Langbein")));
}

TEST(FormulaCompilation, AGeneralFormulaThatFailsTheTestIsSaidToPlainly) {
  // Shenzhen's western zone publishes single-period formulas only: its
  // table has no general formula within the limits.
  const FrequencyTable t = PublishedData::ShenzhenTable(QStringLiteral("深圳西部流域"));
  GivenFrequencyTable given;
  given.periods = t.periods;
  given.durations = t.durations;
  given.intensity = t.intensity;
  const CompilationResult r = CompileFromTable(given, CompileOptions{});
  EXPECT_FALSE(r.general.accuracy.passes());
  EXPECT_TRUE(r.Verdict().contains(QStringLiteral("未通过精度检验"))) << r.Verdict().toStdString();
  EXPECT_TRUE(r.Verdict().contains(QStringLiteral("不宜直接采用")));
  EXPECT_TRUE(r.Provenance().contains(QStringLiteral("精度检验不合格"))) << r.Provenance().toStdString();
  for (const AccuracyTest& single : r.singleAccuracy) EXPECT_LT(single.periods.front().largestError, 0.01);
}

TEST(FormulaCompilation, OptionsChangeWhatTheyShould) {
  CompileOptions gumbel;
  gumbel.distribution = DistributionChoice::Gumbel;
  gumbel.pMax = 100;
  const CompilationResult r = CompileFile(kExample, false, gumbel);
  for (const DurationFrequency& d : r.frequencies) EXPECT_EQ(d.chosen, Distribution::Gumbel);
  EXPECT_EQ(r.general.formula.pMax, 100);
  EXPECT_FALSE(r.general100.has_value());  // the chosen range is already 2–100
  EXPECT_TRUE(r.Provenance().contains(QStringLiteral("耿贝尔分布适线")));

  CompileOptions tied;
  tied.cs = CsRule{false, 3.5};
  for (const DurationFrequency& d : CompileFile(kExample, false, tied).frequencies)
    EXPECT_NEAR(d.fit(Distribution::PearsonIII).cs, 3.5 * d.fit(Distribution::PearsonIII).cv, 1e-12);

  double from = 0, to = 0;
  EXPECT_TRUE(ParsePeriodRange(QStringLiteral("2–100"), from, to));
  EXPECT_EQ(to, 100);
  for (const char* bad : {"20-2", "0-20", "2", "a-b", "2-2000"})
    EXPECT_FALSE(ParsePeriodRange(QString::fromUtf8(bad), from, to)) << bad;
}

TEST(FormulaCompilation, JsonHoldsEveryFigureUnderItsName) {
  const CompilationResult r = CompileFile(kExample, false, CompileOptions{});
  const QJsonObject root = QJsonDocument::fromJson(CompilationJson(r)).object();
  const QJsonArray frequency = root[QStringLiteral("frequency")].toArray();
  ASSERT_EQ(frequency.size(), 11);
  const QJsonObject first = frequency.at(0).toObject();
  EXPECT_EQ(first[QStringLiteral("t")].toDouble(), 5);
  EXPECT_EQ(first[QStringLiteral("distribution")].toString(), QStringLiteral("p3"));
  EXPECT_TRUE(first[QStringLiteral("parameters")].toObject().contains(QStringLiteral("Cs")));
  EXPECT_EQ(first[QStringLiteral("fits")].toArray().size(), 3);
  const QJsonObject single = root[QStringLiteral("single")].toArray().at(0).toObject();
  for (const char* key : {"P", "A", "b", "n"}) EXPECT_TRUE(single.contains(QString::fromLatin1(key))) << key;
  EXPECT_DOUBLE_EQ(single[QStringLiteral("A")].toDouble(), r.singles.front().A);
  const QJsonObject general = root[QStringLiteral("general")].toObject();
  for (const char* key : {"A1", "C", "b", "n"}) EXPECT_TRUE(general.contains(QString::fromLatin1(key))) << key;
  EXPECT_DOUBLE_EQ(general[QStringLiteral("C")].toDouble(), r.general.formula.C);
  const QJsonObject accuracy = root[QStringLiteral("accuracy")].toObject();
  EXPECT_EQ(accuracy[QStringLiteral("periods")].toArray().size(), 5);
  EXPECT_TRUE(accuracy[QStringLiteral("passes")].toBool());
  EXPECT_EQ(root[QStringLiteral("table")].toObject()[QStringLiteral("i")].toArray().size(), 8);
}

// nimbrelle-cli as a user runs it; returns the exit status.
int RunCli(const QStringList& args, QString* out = nullptr, QString* err = nullptr) {
  QProcess p;
  p.start(QStringLiteral(NIMBRELLE_CLI_PROGRAM), args);
  if (!p.waitForFinished(120000)) return -1;
  if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
  if (err) *err = QString::fromUtf8(p.readAllStandardError());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST(CompileCommand, AddedFormulaCalculatesAsTheFitInCalcAndBatch) {
  QTemporaryDir dir;
  const QString app = dir.path();
  const QString json = dir.filePath(QStringLiteral("公式.json"));
  const QString xlsx = dir.filePath(QStringLiteral("报告.xlsx"));
  QString out, err;
  ASSERT_EQ(RunCli({QStringLiteral("compile"), kExample, QStringLiteral("--json"), json, QStringLiteral("--xlsx"), xlsx,
                    QStringLiteral("--add"), QStringLiteral("测试省"), QStringLiteral("测试市"),
                    QStringLiteral("编制示例"), QStringLiteral("--app-dir"), app},
                   &out, &err),
            0)
      << err.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("已加入自定义公式：测试省-测试市 编制示例，编号50001"))) << out.toStdString();
  EXPECT_TRUE(TestSupport::ReadFile(xlsx).startsWith("PK"));
  const QJsonObject general =
      QJsonDocument::fromJson(TestSupport::ReadFile(json)).object()[QStringLiteral("general")].toObject();
  const double A1 = general[QStringLiteral("A1")].toDouble();
  const double C = general[QStringLiteral("C")].toDouble();
  const double b = general[QStringLiteral("b")].toDouble();
  const double n = general[QStringLiteral("n")].toDouble();
  const auto q3 = [&](double P, double t) {
    return NumberText::RoundHalfUp(167 * A1 * (1 + C * std::log10(P)) / std::pow(t + b, n), 3);
  };

  ASSERT_EQ(RunCli({QStringLiteral("formulas"), QStringLiteral("测试省"), QStringLiteral("测试市"),
                    QStringLiteral("--app-dir"), app},
                   &out),
            0);
  EXPECT_TRUE(out.startsWith(QStringLiteral("公式一 编制示例\tq="))) << out.toStdString();

  const QRegularExpression qLine(QStringLiteral("暴雨强度q = ([0-9.]+)\\(L/S\\.ha\\)"));
  for (const auto& [P, t] : {std::pair{5.0, 10.0}, std::pair{2.0, 60.0}, std::pair{20.0, 120.0}}) {
    ASSERT_EQ(
        RunCli({QStringLiteral("calc"), QStringLiteral("测试省"), QStringLiteral("测试市"), QStringLiteral("--P"),
                NumberText::Plain(P), QStringLiteral("--t"), NumberText::Plain(t), QStringLiteral("--app-dir"), app},
               &out, &err),
        0)
        << err.toStdString();
    const auto m = qLine.match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_DOUBLE_EQ(m.captured(1).toDouble(), q3(P, t)) << "P=" << P << " t=" << t;
    EXPECT_TRUE(out.contains(QStringLiteral("公式出处：由1981–2020年资料编制"))) << out.toStdString();
  }

  const QString batch = dir.filePath(QStringLiteral("管段.csv"));
  TestSupport::WriteFile(batch, QStringLiteral("province,city,P,t,k,F,psi\n测试省,测试市,5,10,1,10000,0.65\n"
                                               "测试省,测试市,50,30,1,10000,0.65\n")
                                    .toUtf8());
  ASSERT_EQ(RunCli({QStringLiteral("batch"), batch, QStringLiteral("--app-dir"), app}, &out, &err), 0)
      << err.toStdString();
  const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  const int qColumn = int(lines.at(0).split(u',').indexOf(QStringLiteral("q")));
  EXPECT_DOUBLE_EQ(lines.at(1).split(u',').at(qColumn).toDouble(), q3(5, 10));
  EXPECT_DOUBLE_EQ(lines.at(2).split(u',').at(qColumn).toDouble(), q3(50, 30));
}

TEST(CompileCommand, BadInputAndUsageErrors) {
  QTemporaryDir dir;
  const QString custom = dir.filePath(QStringLiteral("自定义暴雨强度公式.txt"));
  const struct {
    QStringList args;
    int status;
    const char* message;
  } cases[] = {
      {{kExample, QStringLiteral("--range"), QStringLiteral("20-2")}, 1, "重现期范围“20-2”无效"},
      {{kExample, QStringLiteral("--dist"), QStringLiteral("weibull")}, 1, "分布“weibull”无效"},
      {{kExample, QStringLiteral("--unit"), QStringLiteral("cm")}, 1, "单位“cm”无效"},
      {{kExample, QStringLiteral("--unit"), QStringLiteral("mm/min")}, 1, "与指定的单位mm/min不同"},
      {{kExample, QStringLiteral("--table")}, 1, "这是逐年的样本"},
      {{kExample, QStringLiteral("--add"), QStringLiteral("省"), QStringLiteral("市")}, 2, "--add 需要"},
      {{kExample, QStringLiteral("--add"), QStringLiteral("省"), QStringLiteral("市|区"), QStringLiteral("名")},
       1,
       "不能含有“|”"},
      {{dir.filePath(QStringLiteral("没有.csv"))}, 1, "无法读取文件"},
      {{}, 2, "缺少参数"},
  };
  for (const auto& c : cases) {
    QString err;
    QStringList args = QStringList{QStringLiteral("compile")} + c.args;
    args << QStringLiteral("--app-dir") << dir.path();
    EXPECT_EQ(RunCli(args, nullptr, &err), c.status) << c.message;
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.message)))
        << "wanted: " << c.message << "\n   got: " << err.toStdString();
  }
  EXPECT_FALSE(QFile::exists(custom));  // nothing was added by a refused command
}

}  // namespace
