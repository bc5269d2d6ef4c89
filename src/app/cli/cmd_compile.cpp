// Compiling a storm intensity formula from rain-gauge data (or an i–t–P
// table) from the command line; --add puts the general formula into the
// custom formula file through the same editing rules as the window's dialog.
#include "app/cli/CliCommand.h"
#include "app/cli/CliEdit.h"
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

const QString kTable = QStringLiteral("--table");
const QString kP1 = QStringLiteral("--p1");
const QString kUtf8 = QStringLiteral("--utf8");
const QString kAdd = QStringLiteral("--add");
const QString kUnit = QStringLiteral("--unit");
const QString kDist = QStringLiteral("--dist");
const QString kCsRatio = QStringLiteral("--cs-ratio");
const QString kRange = QStringLiteral("--range");
const QString kXlsx = QStringLiteral("--xlsx");
const QString kJson = QStringLiteral("--json");

int compile(const CliArgs& args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);
  const bool asTable = args.has(kTable);
  const bool withOneYear = args.has(kP1);
  const bool utf8 = args.has(kUtf8);
  const QString unitText = args.value(kUnit);
  const QString distText = args.value(kDist, QStringLiteral("best"));
  const QString ratioText = args.value(kCsRatio);
  const QString rangeText = args.value(kRange, QStringLiteral("2-20"));
  const QString xlsxPath = args.value(kXlsx);
  const QString jsonPath = args.value(kJson);
  // "--add" is followed by three words of its own: province, city and name.
  QStringList words = args.words;
  QStringList place;
  const int addAt = args.wordsBefore(kAdd);
  if (addAt >= 0) {
    if (words.size() - addAt < 3) return usage(err, QStringLiteral("--add 需要省份、城市和公式名称三个参数"));
    place = words.mid(addAt, 3);
    words.remove(addAt, 3);
  }
  if (words.size() != 1)
    return usage(err,
                 words.isEmpty() ? QStringLiteral("缺少文件") : QStringLiteral("多余的参数“%1”").arg(words.value(1)));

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
    result = CompileFile(words.at(0), asTable, options);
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
  const std::optional<int> id = CliSaveFormula(editor, values, FormulaEditor::Mode::Add, utf8, err);
  if (!id) return 1;
  out << QStringLiteral("\n已加入自定义公式：%1-%2 %3，编号%4\n").arg(place.at(0), place.at(1), place.at(2)).arg(*id);
  out.flush();
  return 0;
}

const CliRegistration compileCommand(
    {QStringLiteral("compile"),
     kUsage,
     QStringLiteral("compiles a storm intensity formula from annual maxima (or an i-t-P table) and tests its accuracy"),
     compile,
     {kUnit, kDist, kCsRatio, kRange, kXlsx, kJson, kAppDirOption},
     {kTable, kP1, kAdd, kUtf8},
     1,
     4});

}  // namespace
