// Commands over the lists: the cities of a province and the formulas of a city,
// with the custom formula file of the program folder (or --app-dir) applied.
#include "app/cli/CliCommand.h"
#include "app/cli/CliSession.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "browse/ChineseOrder.h"
#include "formula/Notation.h"

namespace {

int usageError(QTextStream& err, const QString& usage) {
  return CliUsageError(err, usage.section(u' ', 0, 0), QStringLiteral("参数有误"));
}

// Chooses the province as the window's list would; false (with the message
// on err) when it is not listed.
bool chooseProvince(StormSession& session, const QString& province, QTextStream& err) {
  const int index = IndexOfName(session.view.provinces, province);
  if (index < 0) {
    CliFail(err, QStringLiteral("没有找到省份：%1").arg(province));
    return false;
  }
  session.view.provinceIndex = index;
  session.selectProvince();
  return true;
}

const QString kCitiesUsage = QStringLiteral("cities PROVINCE [--app-dir DIR]");
const QString kFormulasUsage = QStringLiteral("formulas PROVINCE CITY [--app-dir DIR]");

int cities(QStringList args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);  // takes --app-dir
  if (args.size() != 1 || args.at(0).startsWith(QStringLiteral("--"))) return usageError(err, kCitiesUsage);
  if (!cli.open(err)) return 1;
  try {
    if (!chooseProvince(cli.session(), args.at(0), err)) return 1;
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  for (const QString& city : cli.session().view.cities) out << city << '\n';
  return 0;
}

int formulas(QStringList args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);
  if (args.size() != 2 || args.at(0).startsWith(QStringLiteral("--")) || args.at(1).startsWith(QStringLiteral("--")))
    return usageError(err, kFormulasUsage);
  if (!cli.open(err)) return 1;
  StormSession& session = cli.session();
  try {
    if (!chooseProvince(session, args.at(0), err)) return 1;
    const int city = IndexOfName(session.view.cities, args.at(1));
    if (city < 0) return CliFail(err, QStringLiteral("%1没有找到城市：%2").arg(args.at(0), args.at(1)));
    session.view.cityIndex = city;
    session.selectCity();
    // The formula items only; a lookup city's result slot is no formula.
    for (std::size_t i = 0; i < session.calc.formulaItemRecords.size(); ++i)
      out << session.view.formulaItems.at(qsizetype(i)) << '\t'
          << BuildNotation(*session.calc.formulaItemRecords[i]).display << '\n';
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  return 0;
}

const CliRegistration citiesCommand({QStringLiteral("cities"),
                                     kCitiesUsage,
                                     QStringLiteral("the cities of a province, one per line, in the list's order"),
                                     cities,
                                     {QStringLiteral("--app-dir")},
                                     {},
                                     1,
                                     1});
const CliRegistration formulasCommand({QStringLiteral("formulas"),
                                       kFormulasUsage,
                                       QStringLiteral("the formulas of a city: caption, a tab, the formula as shown"),
                                       formulas,
                                       {QStringLiteral("--app-dir")},
                                       {},
                                       2,
                                       2});

}  // namespace
