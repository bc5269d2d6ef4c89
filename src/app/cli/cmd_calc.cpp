// The calculation of one city from the command line, printing the report the
// window would show.
#include "app/cli/CliCommand.h"
#include "app/cli/CliSession.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "calc/CalcFailureText.h"

namespace {

const QString kUsage = QStringLiteral(
    "calc PROVINCE CITY [--formula N] [--P v] [--t v] [--k v] [--F v] [--psi v] [--app-dir DIR] [--crlf]");

int usageError(QTextStream& err) { return CliUsageError(err, QStringLiteral("calc"), QStringLiteral("参数有误")); }

bool missingValue(const QStringList& args, const QString& option) {
  const qsizetype at = args.indexOf(option);
  return at >= 0 && at + 1 >= args.size();
}

int calc(QStringList args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);  // takes --app-dir

  // The five inputs; an option left out keeps the window's initial text.
  const ViewState initial;
  const QString inputOptions[5] = {QStringLiteral("--P"), QStringLiteral("--t"), QStringLiteral("--k"),
                                   QStringLiteral("--F"), QStringLiteral("--psi")};
  QString inputs[5];
  for (int i = 0; i < 5; ++i) {
    if (missingValue(args, inputOptions[i])) return usageError(err);
    inputs[i] = TakeOption(args, inputOptions[i], initial.inputs[std::size_t(i)]);
  }
  if (missingValue(args, QStringLiteral("--formula"))) return usageError(err);
  const bool formulaGiven = args.contains(QStringLiteral("--formula"));
  const QString formulaText = TakeOption(args, QStringLiteral("--formula"), QStringLiteral("1"));
  const bool crlf = TakeFlag(args, QStringLiteral("--crlf"));
  if (args.size() != 2 || args.at(0).startsWith(QStringLiteral("--")) || args.at(1).startsWith(QStringLiteral("--")))
    return usageError(err);
  bool numberOk = false;
  const int formulaNumber = formulaText.toInt(&numberOk);
  if (!numberOk) return CliFail(err, QStringLiteral("公式序号\"%1\"无效").arg(formulaText));

  if (!cli.open(err)) return 1;
  StormSession& session = cli.session();
  ViewState& view = session.view;
  try {
    if (!cli.chooseCity(args.at(0), args.at(1), err)) return 1;

    for (int i = 0; i < 5; ++i) view.inputs[std::size_t(i)] = inputs[i];

    // A city calculated automatically chooses its formula itself; without
    // --formula the city choice's selection (the first item) stands.
    if (formulaGiven && !cli.chooseFormula(formulaNumber, err)) return 1;
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }

  const CalcOutcome outcome = session.CalculateStorm();
  // Nothing calculated is said so, instead of printing an empty success.
  if (const auto why = CalcFailureText(outcome, view)) return CliFail(err, *why);
  QString report = view.report;
  if (!crlf) report.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out << report;
  out.flush();
  return 0;
}

const CliRegistration calcCommand({QStringLiteral("calc"),
                                   kUsage,
                                   QStringLiteral("the calculation report of a city's formula for P, t, k, F, psi"),
                                   calc,
                                   {QStringLiteral("--formula"), QStringLiteral("--P"), QStringLiteral("--t"),
                                    QStringLiteral("--k"), QStringLiteral("--F"), QStringLiteral("--psi"),
                                    QStringLiteral("--app-dir")},
                                   {QStringLiteral("--crlf")},
                                   2,
                                   2});

}  // namespace
