// Commands about the database itself: about, provinces.
#include "BuildConfig.h"
#include "app/cli/CliCommand.h"
#include "app/cli/CliSession.h"

#include <QDir>

namespace {

int about(const CliArgs& args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);
  if (!cli.open(err)) return 1;
  out << QStringLiteral("版本：") << NIMBRELLE_VERSION_TEXT << '\n'
      << QStringLiteral("公式数量：") << cli.session().FormulaCount << '\n'
      << QStringLiteral("数据更新日期：") << cli.session().DataUpdateDate << '\n'
      << QStringLiteral("自定义公式文件：") << QDir::toNativeSeparators(cli.session().paths.CustomFormulaFilePath)
      << '\n';
  return 0;
}

int provinces(const CliArgs& args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);
  if (!cli.open(err)) return 1;
  for (const QString& p : cli.session().view.provinces) out << p << '\n';
  return 0;
}

const CliRegistration aboutCommand({QStringLiteral("about"),
                                    QStringLiteral("about [--app-dir DIR]"),
                                    QStringLiteral("version, formula count and data date, one per line"),
                                    about,
                                    {kAppDirOption}});
const CliRegistration provincesCommand({QStringLiteral("provinces"),
                                        QStringLiteral("provinces [--app-dir DIR]"),
                                        QStringLiteral("the province list, one per line, in the list's order"),
                                        provinces,
                                        {kAppDirOption}});

}  // namespace
