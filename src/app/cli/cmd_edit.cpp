// Adding, modifying and deleting formulas from the command line, through the
// custom formula file of the program folder (or --app-dir), with the rules of
// the window's commands.
#include "app/cli/CliCommand.h"
#include "app/cli/CliEdit.h"
#include "app/cli/CliSession.h"
#include "app/cli/CliShare.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "base/TextFields.h"
#include "calc/CalcText.h"
#include "edit/FormulaEditing.h"

#include <optional>

namespace {

const QString kOptions = QStringLiteral(
    "--unit q|mm/min|mm/h --style 1|2 --log lg|ln --a1 v (--c v | --a1c v) --b v --n v [--utf8] [--app-dir DIR]");
const QString kAddUsage = QStringLiteral("add PROVINCE CITY ") + kOptions + u' ' + QLatin1String(kCliShareUsage);
const QString kModifyUsage = QStringLiteral(
                                 "modify ID [--unit ..] [--style ..] [--log ..] [--a1 v] [--c v | --a1c v] "
                                 "[--b v] [--n v] [--utf8] [--app-dir DIR] ") +
                             QLatin1String(kCliShareUsage);
const QString kDeleteUsage = QStringLiteral("delete ID [--app-dir DIR]");

const QString kUtf8 = QStringLiteral("--utf8");

// The options that describe a formula, each when given.
struct FormulaOptions {
  std::optional<QString> unit, style, log, a1, c, a1c, b, n;
};
const std::pair<const char*, std::optional<QString> FormulaOptions::*> kFormulaOptions[] = {
    {"--unit", &FormulaOptions::unit}, {"--style", &FormulaOptions::style}, {"--log", &FormulaOptions::log},
    {"--a1", &FormulaOptions::a1},     {"--c", &FormulaOptions::c},         {"--a1c", &FormulaOptions::a1c},
    {"--b", &FormulaOptions::b},       {"--n", &FormulaOptions::n}};

// The options of add and modify, checked before the command runs.
QStringList FormulaOptionNames() {
  QStringList names;
  for (const auto& [name, member] : kFormulaOptions) names << QString::fromLatin1(name);
  return names + CliShareValueOptions() + QStringList{kAppDirOption};
}

FormulaOptions formulaOptions(const CliArgs& args) {
  FormulaOptions o;
  for (const auto& [name, member] : kFormulaOptions)
    if (args.has(QString::fromLatin1(name))) o.*member = args.value(QString::fromLatin1(name));
  return o;
}

// The checks of the dialog's OK button, then whether the evaluator can read
// every parameter: a formula it cannot read would fail at every later visit.
std::optional<FormulaEditing::FieldError> firstBadField(const FormulaFormValues& values) {
  if (auto bad = FormulaEditing::FirstEmptyField(values)) return bad;
  if (auto bad = FormulaEditing::FirstUnwritableField(values)) return bad;
  return FormulaEditing::FirstUnreadableField(values);
}

// Saves, refusing to turn a GBK file into UTF-8 unless --utf8 says so.
int saveFormula(FormulaEditor& editor, const FormulaFormValues& values, FormulaEditor::Mode mode, bool utf8,
                QTextStream& out, QTextStream& err) {
  const std::optional<int> id = CliSaveFormula(editor, values, mode, utf8, err);
  if (!id) return 1;
  out << *id << '\n';
  out.flush();
  return 0;
}

// Applies the given options over `v`; false with `why` for an unknown choice.
bool applyOptions(const FormulaOptions& o, FormulaFormValues& v, QString& why) {
  if (o.unit) {
    const QStringList units{QStringLiteral("q"), QStringLiteral("mm/min"), QStringLiteral("mm/h")};
    v.unitItem = int(units.indexOf(o.unit->trimmed()));
    if (v.unitItem < 0) {
      why = QStringLiteral("单位“%1”无效，应为 q、mm/min 或 mm/h").arg(*o.unit);
      return false;
    }
  }
  if (o.style) {
    const QString s = o.style->trimmed();
    if (s != QLatin1String("1") && s != QLatin1String("2")) {
      why = QStringLiteral("样式“%1”无效，应为 1 或 2").arg(*o.style);
      return false;
    }
    v.styleItem = s == QLatin1String("2") ? 1 : 0;
  }
  if (o.log) {
    const QString l = o.log->trimmed();
    if (l != QLatin1String("lg") && l != QLatin1String("ln")) {
      why = QStringLiteral("对数“%1”无效，应为 lg 或 ln").arg(*o.log);
      return false;
    }
    v.logItem = l == QLatin1String("ln") ? 1 : 0;
  }
  if (o.c && o.a1c) {
    why = QStringLiteral("--c 与 --a1c 只能给出一个");
    return false;
  }
  // Style one takes c, style two a1c: the other option would be dropped unseen.
  if (o.c && v.styleItem == 1) {
    why = QStringLiteral("样式二的公式用 --a1c 给出第二个参数");
    return false;
  }
  if (o.a1c && v.styleItem == 0) {
    why = QStringLiteral("样式一的公式用 --c 给出第二个参数");
    return false;
  }
  if (o.a1) v.a1 = *o.a1;
  if (o.c) v.second = *o.c;
  if (o.a1c) v.second = *o.a1c;
  if (o.b) v.b = *o.b;
  if (o.n) v.n = *o.n;
  return true;
}

// The province and city of formula `id` as the lists show them: the last
// custom line of the id, else the database row.
bool locateFormula(StormSession& session, const QString& id, QString& province, QString& city) {
  const QStringList& lines = session.custom.CustomFormulaLines;
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    if (CustomFormulaFile::Classify(lines.at(i)) != CustomFormulaFile::LineKind::Formula) continue;
    const QStringList fields = SplitFields(lines.at(i));
    if (TrimBlanks(fields.value(0)) != id || fields.size() < 3) continue;
    province = TrimBlanks(fields.at(1));
    city = TrimBlanks(fields.at(2));
    return true;
  }
  session.db.query(QStringLiteral("SELECT province, city FROM storm WHERE id = ?"), {id});
  if (!session.db.hasRows()) return false;
  province = session.db.text(QStringLiteral("province"));
  city = session.db.text(QStringLiteral("city"));
  return true;
}

// Loads the city of formula `id` as the lists show it and makes the formula
// the current one, without calculating.
bool chooseFormula(StormSession& session, const QString& idText, QTextStream& err) {
  bool ok = false;
  const int id = idText.toInt(&ok, 10);
  QString province, city;
  if (!ok || !locateFormula(session, idText, province, city)) {
    CliFail(err, QStringLiteral("没有找到公式：%1").arg(idText));
    return false;
  }
  // The province and city as the lists name them (letter case ignored).
  const auto indexIgnoringCase = [](const QStringList& items, const QString& wanted) {
    for (int i = 0; i < items.size(); ++i)
      if (items.at(i).compare(wanted, Qt::CaseInsensitive) == 0) return i;
    return -1;
  };
  const int p = indexIgnoringCase(session.view.provinces, province);
  const QStringList cities = p < 0 ? QStringList() : session.citiesOf(session.view.provinces.at(p));
  const int c = indexIgnoringCase(cities, city);
  int index = -1;
  if (c >= 0) {
    const LoadedCity& loaded = session.loadCity(session.view.provinces.at(p), cities.at(c));
    for (int i = 0; i < loaded.count() && index < 0; ++i)
      if (loaded.formula(i).id == QString::number(id)) index = i;
    // A city calculated from P and t chooses its formula itself, as the
    // window does; its formulas are not edited one by one.
    if (index >= 0 && loaded.automatic()) {
      CliFail(err, QStringLiteral("%1-%2按P-t自动计算，不能单独修改或删除其公式").arg(province, city));
      return false;
    }
  }
  if (index < 0 || session.city.formula(index).id != idText) {
    CliFail(err, QStringLiteral("没有找到公式：%1").arg(idText));
    return false;
  }
  session.setCurrentFormula(index);
  return true;
}

int add(const CliArgs& args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);
  const FormulaOptions options = formulaOptions(args);
  QString why;
  const bool utf8 = args.has(kUtf8);
  CliShareOptions share;
  if (!ShareOptionsOf(args, share, why)) return CliUsageError(err, QStringLiteral("add"), why);
  FormulaFormValues values = FormulaEditor::AddPresets();
  values.province = args.words.at(0);
  values.city = args.words.at(1);
  if (!applyOptions(options, values, why)) return CliFail(err, why);
  if (const auto bad = firstBadField(values)) return CliFail(err, bad->message);

  if (!cli.open(err)) return 1;
  FormulaEditor editor(cli.session());
  if (const int failed = saveFormula(editor, values, FormulaEditor::Mode::Add, utf8, out, err)) return failed;
  // The formula stays saved whatever becomes of the share.
  return share.share ? RunCliShare(share, cli.session(), out, err) : 0;
}

int modify(const CliArgs& args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);
  const FormulaOptions options = formulaOptions(args);
  QString why;
  const bool utf8 = args.has(kUtf8);
  CliShareOptions share;
  if (!ShareOptionsOf(args, share, why)) return CliUsageError(err, QStringLiteral("modify"), why);
  const QString idText = args.words.at(0).trimmed();

  if (!cli.open(err)) return 1;
  StormSession& session = cli.session();
  try {
    FormulaEditor editor(session);
    if (!chooseFormula(session, idText, err)) return 1;
    // What is not given stays as the formula has it.
    FormulaFormValues values = editor.ModifyPresets({});
    if (!applyOptions(options, values, why)) return CliFail(err, why);
    if (const auto bad = firstBadField(values)) return CliFail(err, bad->message);
    if (const int failed = saveFormula(editor, values, FormulaEditor::Mode::Modify, utf8, out, err)) return failed;
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  return share.share ? RunCliShare(share, session, out, err) : 0;
}

int remove(const CliArgs& args, QTextStream&, QTextStream& err) {
  CliSession cli(args);
  const QString idText = args.words.at(0).trimmed();
  if (!cli.open(err)) return 1;
  StormSession& session = cli.session();
  try {
    FormulaEditor editor(session);
    if (!chooseFormula(session, idText, err)) return 1;
    editor.DeleteCurrent();
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  return 0;
}

const CliRegistration addCommand({QStringLiteral("add"), kAddUsage,
                                  QStringLiteral("adds a formula to the custom formula file and prints its id"), add,
                                  FormulaOptionNames(), QStringList{kUtf8} + CliShareFlags(), 2, 2});
const CliRegistration modifyCommand({QStringLiteral("modify"), kModifyUsage,
                                     QStringLiteral("changes a formula (the options given), keeping its id"), modify,
                                     FormulaOptionNames(), QStringList{kUtf8} + CliShareFlags(), 1, 1});
const CliRegistration deleteCommand({QStringLiteral("delete"),
                                     kDeleteUsage,
                                     QStringLiteral("deletes a custom formula, or hides a database formula"),
                                     remove,
                                     {kAppDirOption},
                                     {},
                                     1,
                                     1});

}  // namespace
