// Compiling a storm intensity formula from rain-gauge data (or an i–t–P
// table) from the command line; --add puts the general formula into the
// custom formula file through the same editing rules as the window's dialog.
#include "app/cli/CliCommand.h"
#include "app/cli/CliSession.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "compile/CompilationReport.h"
#include "compile/FormulaCompilation.h"
#include "edit/FormulaEditing.h"
#include "formula/NumberText.h"

namespace {

const QString kUsage = QStringLiteral(
    "compile FILE [--table] [--unit mm|mm/min] [--dist p3|gumbel|exp|best] [--cs-ratio K] [--range 2-20] [--p1] "
    "[--xlsx OUT] [--json OUT] [--add PROVINCE CITY NAME] [--utf8] [--app-dir DIR]");

int usage(QTextStream& err, const QString& why) { return CliUsageError(err, QStringLiteral("compile"), why); }

// The compiled general formula as the add dialog would hold it.
FormulaFormValues AddValues(const CompilationResult& r, const QString& province, const QString& city,
                            const QString& name) {
  const TFormulaObject record = r.Record();
  FormulaFormValues v = FormulaEditor::AddPresets();
  v.province = province;
  v.city = city;
  v.unitItem = 0;   // q, L/(s·ha)
  v.styleItem = 0;  // 样式一
  v.logItem = 0;    // lg
  v.a1 = record.a1;
  v.second = record.c;
  v.b = record.b;
  v.n = record.n;
  v.source = record.A_source;
  v.title = name;
  return v;
}

int compile(QStringList args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);
  const bool asTable = TakeFlag(args, QStringLiteral("--table"));
  const bool withOneYear = TakeFlag(args, QStringLiteral("--p1"));
  const bool utf8 = TakeFlag(args, QStringLiteral("--utf8"));
  const QString unitText = TakeOption(args, QStringLiteral("--unit"));
  const QString distText = TakeOption(args, QStringLiteral("--dist"), QStringLiteral("best"));
  const QString ratioText = TakeOption(args, QStringLiteral("--cs-ratio"));
  const QString rangeText = TakeOption(args, QStringLiteral("--range"), QStringLiteral("2-20"));
  const QString xlsxPath = TakeOption(args, QStringLiteral("--xlsx"));
  const QString jsonPath = TakeOption(args, QStringLiteral("--json"));
  // "--add" is followed by three words of its own: province, city and name.
  QStringList place;
  const qsizetype addAt = args.indexOf(QStringLiteral("--add"));
  if (addAt >= 0) {
    if (args.size() - addAt - 1 < 3) return usage(err, QStringLiteral("--add 需要省份、城市和公式名称三个参数"));
    place = args.mid(addAt + 1, 3);
    args.remove(addAt, 4);
  }
  if (args.size() != 1)
    return usage(err,
                 args.isEmpty() ? QStringLiteral("缺少文件") : QStringLiteral("多余的参数“%1”").arg(args.value(1)));

  CompileOptions options;
  if (!unitText.isNull()) {
    options.unit = UnitFromText(unitText);
    if (options.unit == SampleUnit::Unstated)
      return CliFail(err, QStringLiteral("出错：单位“%1”无效，应为 mm（雨量）或 mm/min（雨强）").arg(unitText));
  }
  if (!DistributionChoiceFromKey(distText, options.distribution))
    return CliFail(err, QStringLiteral("出错：分布“%1”无效，应为 p3、gumbel、exp 或 best").arg(distText));
  if (!ratioText.isNull()) {
    double ratio = 0;
    if (!NumberText::ParseDecimal(ratioText, ratio) || ratio <= 0 || ratio > 20)
      return CliFail(err, QStringLiteral("出错：Cs/Cv“%1”无效，应为大于0的数值（如3.5）").arg(ratioText));
    options.cs.free = false;
    options.cs.ratio = ratio;
  }
  if (!ParsePeriodRange(rangeText, options.pMin, options.pMax))
    return CliFail(err, QStringLiteral("出错：重现期范围“%1”无效，应写作如 2-20 或 2-100").arg(rangeText));
  options.withOneYear = withOneYear;
  for (const QString& word : place)
    if (word.trimmed().isEmpty()) return CliFail(err, QStringLiteral("出错：--add 的省份、城市和公式名称不能为空"));

  CompilationResult result;
  try {
    result = CompileFile(args.at(0), asTable, options);
    out << CompilationReportText(result);
    out.flush();
    if (!jsonPath.isNull()) SaveCompilationJson(result, jsonPath);
    if (!xlsxPath.isNull()) SaveCompilationXlsx(result, xlsxPath);
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  if (place.isEmpty()) return 0;

  if (!result.general.accuracy.passes())
    err << QStringLiteral("提示：总公式未通过精度检验，仍按要求加入；其出处中记有检验结果") << '\n';
  if (!cli.open(err)) return 1;
  FormulaEditor editor(cli.session());
  const FormulaFormValues values = AddValues(result, place.at(0), place.at(1), place.at(2));
  if (const auto bad = FormulaEditing::FirstEmptyField(values)) return CliFail(err, bad->message);
  if (const auto bad = FormulaEditing::FirstUnwritableField(values)) return CliFail(err, bad->message);
  try {
    const int id =
        editor.Save(values, FormulaEditor::Mode::Add, utf8 ? EncodingChange::AllowUtf8 : EncodingChange::Refuse);
    out << QStringLiteral("\n已加入自定义公式：%1-%2 %3，编号%4\n").arg(place.at(0), place.at(1), place.at(2)).arg(id);
    out.flush();
  } catch (const EncodingChangeNeeded& e) {
    return CliFail(
        err, ErrorText(e.message() +
                       QStringLiteral("。加 --utf8 可把文件改存为带字节顺序标记的UTF-8（本程序各版本都能读取）")));
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  return 0;
}

const CliRegistration compileCommand(
    {QStringLiteral("compile"),
     kUsage,
     QStringLiteral("compiles a storm intensity formula from annual maxima (or an i-t-P table) and tests its accuracy"),
     compile,
     {QStringLiteral("--unit"), QStringLiteral("--dist"), QStringLiteral("--cs-ratio"), QStringLiteral("--range"),
      QStringLiteral("--xlsx"), QStringLiteral("--json"), QStringLiteral("--app-dir")},
     {QStringLiteral("--table"), QStringLiteral("--p1"), QStringLiteral("--add"), QStringLiteral("--utf8")},
     1,
     4});

}  // namespace
