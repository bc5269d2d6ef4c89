// Commands over the lists: the cities of a province and the formulas of a city,
// with the custom formula file of the program folder (or --app-dir) applied.
#include "app/cli/CliCommand.h"
#include "app/cli/CliSession.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "browse/StormBrowser.h"

namespace {

int cities(const CliArgs& args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);
  if (!cli.open(err)) return 1;
  QStringList cities;
  try {
    if (!cli.citiesOf(args.words.at(0), cities, err)) return 1;
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  for (const QString& city : cities) out << city << '\n';
  return 0;
}

int formulas(const CliArgs& args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);
  if (!cli.open(err)) return 1;
  try {
    if (!cli.loadCity(args.words.at(0), args.words.at(1), err)) return 1;
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  // The formula items only; a city's result slot is no formula.
  const LoadedCity& city = cli.session().city;
  for (int i = 0; i < city.count(); ++i)
    out << FormulaCaption(i + 1, city.formula(i)) << '\t' << city.notation(i).display << '\n';
  return 0;
}

const CliRegistration citiesCommand({QStringLiteral("cities"),
                                     QStringLiteral("cities PROVINCE [--app-dir DIR]"),
                                     QStringLiteral("the cities of a province, one per line, in the list's order"),
                                     cities,
                                     {kAppDirOption},
                                     {},
                                     1,
                                     1});
const CliRegistration formulasCommand({QStringLiteral("formulas"),
                                       QStringLiteral("formulas PROVINCE CITY [--app-dir DIR]"),
                                       QStringLiteral("the formulas of a city: caption, a tab, the formula as shown"),
                                       formulas,
                                       {kAppDirOption},
                                       {},
                                       2,
                                       2});

}  // namespace
