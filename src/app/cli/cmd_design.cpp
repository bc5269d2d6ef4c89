// Design tools from the command line: the intensity table of a city, the
// Chicago design storm (as CSV or a SWMM time series) and batch calculation.
#include "app/cli/CliCommand.h"
#include "app/cli/CliSession.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "browse/ChineseOrder.h"
#include "common/CsvText.h"
#include "design/BatchCalc.h"
#include "design/DesignStorm.h"
#include "design/IntensityEngine.h"
#include "design/IntensityTable.h"
#include "formula/NumberText.h"

#include <cmath>
#include <memory>

namespace {

int usageError(QTextStream& err, const QString& usage, const QString& why = QStringLiteral("参数有误")) {
  return CliUsageError(err, usage.section(u' ', 0, 0), why);
}

bool missingValue(const QStringList& args, const QStringList& options) {
  for (const QString& option : options) {
    const qsizetype at = args.indexOf(option);
    if (at >= 0 && at + 1 >= args.size()) return true;
  }
  return false;
}

bool positional(const QStringList& args, qsizetype count) {
  if (args.size() != count) return false;
  for (const QString& a : args)
    if (a.startsWith(QStringLiteral("--"))) return false;
  return true;
}

// Chooses the province and city as the window's lists would and returns the
// engine for them; the formula number (1-based) for an ordinary city.
std::unique_ptr<IntensityEngine> cityEngine(StormSession& session, const QString& province, const QString& city,
                                            const QString& formula) {
  ViewState& view = session.view;
  const int p = IndexOfName(view.provinces, province);
  if (p < 0) throw NimbrelleError(QStringLiteral("没有找到省份：%1").arg(province));
  view.provinceIndex = p;
  session.selectProvince();
  const int c = IndexOfName(view.cities, city);
  if (c < 0) throw NimbrelleError(QStringLiteral("%1没有找到城市：%2").arg(province, city));
  view.cityIndex = c;
  session.selectCity();
  auto engine = IntensityEngine::FromSession(session);
  engine->setFormulaIndex(0);
  if (!formula.isEmpty()) {
    bool ok = false;
    const int number = formula.toInt(&ok);
    if (!ok || !engine->setFormulaIndex(number - 1))
      throw NimbrelleError(QStringLiteral("%1-%2没有第%3个公式").arg(province, city, formula));
  }
  return engine;
}

const QString kTableUsage = QStringLiteral("table PROVINCE CITY [--formula N] [--P list] [--t list] [--app-dir DIR]");

int table(QStringList args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);
  if (missingValue(args, {QStringLiteral("--formula"), QStringLiteral("--P"), QStringLiteral("--t")}))
    return usageError(err, kTableUsage);
  const QString formula = TakeOption(args, QStringLiteral("--formula"));
  const QString periodsText = TakeOption(args, QStringLiteral("--P"));
  const QString durationsText = TakeOption(args, QStringLiteral("--t"));
  if (!positional(args, 2)) return usageError(err, kTableUsage);
  try {
    const std::vector<double> periods =
        periodsText.isNull() ? DefaultReturnPeriods() : ParseNumberList(periodsText, QStringLiteral("重现期"));
    const std::vector<double> durations =
        durationsText.isNull() ? DefaultDurations() : ParseNumberList(durationsText, QStringLiteral("降雨历时"));
    if (!cli.open(err)) return 1;
    auto engine = cityEngine(cli.session(), args.at(0), args.at(1), formula);
    const IntensityTable t = BuildIntensityTable(*engine, periods, durations);
    out << t.RowsCsv();
    out.flush();
    // Empty cells are part of the table; say why on the side.
    for (const QString& note : t.notes()) err << note << '\n';
    err.flush();
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  return 0;
}

const QString kStormUsage = QStringLiteral(
    "storm PROVINCE CITY [--formula N] --P v [--duration MIN] [--step MIN] [--r v] [--method kc|blocks] [--swmm NAME] "
    "[--app-dir DIR]");

bool readWholeMinutes(const QString& text, int& minutes) {
  double v = 0;
  if (!NumberText::ParseDecimal(text, v) || v != std::floor(v) || v < 1 || v > 100000) return false;
  minutes = int(v);
  return true;
}

int storm(QStringList args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);
  const QStringList valued = {QStringLiteral("--formula"), QStringLiteral("--P"), QStringLiteral("--duration"),
                              QStringLiteral("--step"),    QStringLiteral("--r"), QStringLiteral("--swmm"),
                              QStringLiteral("--method")};
  if (missingValue(args, valued)) return usageError(err, kStormUsage);
  const QString formula = TakeOption(args, QStringLiteral("--formula"));
  const QString periodText = TakeOption(args, QStringLiteral("--P"));
  const QString durationText = TakeOption(args, QStringLiteral("--duration"), QStringLiteral("120"));
  const QString stepText = TakeOption(args, QStringLiteral("--step"), QStringLiteral("5"));
  const QString ratioText = TakeOption(args, QStringLiteral("--r"));
  const QString swmmName = TakeOption(args, QStringLiteral("--swmm"));
  const QString methodText = TakeOption(args, QStringLiteral("--method"), QStringLiteral("kc"));
  if (periodText.isNull()) return usageError(err, kStormUsage, QStringLiteral("缺少选项 --P"));
  if (!positional(args, 2)) return usageError(err, kStormUsage);
  StormMethod method = StormMethod::KeiferChu;
  if (methodText == QStringLiteral("blocks"))
    method = StormMethod::AlternatingBlocks;
  else if (methodText != QStringLiteral("kc"))
    return CliFail(
        err,
        QStringLiteral("出错：雨型算法\"%1\"无效，只能是kc（Keifer–Chu积分）或blocks（交替块法）").arg(methodText));

  double period = 0;
  if (!NumberText::ParseDecimal(periodText, period) || period <= 0)
    return CliFail(err, QStringLiteral("出错：[重现期P]数值有误，请检查！"));
  int duration = 0;
  int step = 0;
  if (!readWholeMinutes(durationText, duration))
    return CliFail(err, QStringLiteral("出错：降雨历时\"%1\"必须是整数分钟").arg(durationText));
  if (!readWholeMinutes(stepText, step))
    return CliFail(err, QStringLiteral("出错：时间步长\"%1\"必须是整数分钟").arg(stepText));
  if (!swmmName.isNull() && !IsSwmmName(swmmName))
    return CliFail(
        err,
        QStringLiteral("出错：时间序列名称\"%1\"无效：只能用英文字母、数字和符号，不能有空格和分号").arg(swmmName));
  try {
    if (!cli.open(err)) return 1;
    auto engine = cityEngine(cli.session(), args.at(0), args.at(1), formula);
    double r = 0.4;
    if (!ratioText.isNull()) {
      if (!NumberText::ParseDecimal(ratioText, r))
        return CliFail(err, QStringLiteral("出错：雨峰位置系数r\"%1\"不是数值").arg(ratioText));
    } else {
      const PeakRatio official = OfficialPeakRatio(engine->province(), engine->city(), duration);
      if (official.known) r = official.r;
    }
    const DesignStorm s = BuildChicagoStorm(*engine, period, duration, step, r, method);
    out << (swmmName.isNull() ? s.Csv() : SwmmTimeseries(s, swmmName));
    out.flush();
    // The CSV names its method and formula in its first line; SWMM text is
    // kept to ASCII comments, so the formula goes to the side.
    if (!swmmName.isNull()) {
      err << s.Caption() << '\n';
      err.flush();
    }
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  return 0;
}

const QString kBatchUsage = QStringLiteral("batch IN.csv [--out OUT.csv] [--app-dir DIR]");

int batch(QStringList args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);
  if (missingValue(args, {QStringLiteral("--out")})) return usageError(err, kBatchUsage);
  const QString outPath = TakeOption(args, QStringLiteral("--out"));
  if (!positional(args, 1)) return usageError(err, kBatchUsage);
  int failed = 0;
  try {
    BatchInput input = ReadBatchFile(args.at(0));
    if (!cli.open(err)) return 1;
    BatchCalculator calculator(cli.session());
    failed = calculator.Run(input.rows);
    if (outPath.isNull()) {
      out << BatchOutputCsv(input.rows);
      out.flush();
    } else {
      SaveBatchOutput(outPath, input.rows);
    }
    if (failed > 0) {
      err << QStringLiteral("%1行中有%2行计算失败，原因见message列").arg(input.rows.size()).arg(failed) << '\n';
      err.flush();
    }
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  return failed > 0 ? 1 : 0;
}

const CliRegistration tableCommand({QStringLiteral("table"),
                                    kTableUsage,
                                    QStringLiteral("the intensity table of a city as CSV: P,t,q,i,H"),
                                    table,
                                    {QStringLiteral("--formula"), QStringLiteral("--P"), QStringLiteral("--t"),
                                     QStringLiteral("--app-dir")},
                                    {},
                                    2,
                                    2});
const CliRegistration stormCommand(
    {QStringLiteral("storm"),
     kStormUsage,
     QStringLiteral(
         "the Chicago design storm (Keifer-Chu, or alternating blocks) as CSV, or a SWMM [TIMESERIES] section"),
     storm,
     {QStringLiteral("--formula"), QStringLiteral("--P"), QStringLiteral("--duration"), QStringLiteral("--step"),
      QStringLiteral("--r"), QStringLiteral("--swmm"), QStringLiteral("--method"), QStringLiteral("--app-dir")},
     {},
     2,
     2});
const CliRegistration batchCommand(
    {QStringLiteral("batch"),
     kBatchUsage,
     QStringLiteral("calculates every row of a CSV file; exit status 1 when a row failed"),
     batch,
     {QStringLiteral("--out"), QStringLiteral("--app-dir")},
     {},
     1,
     1});

}  // namespace
