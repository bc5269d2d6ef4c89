// The calculation of one city from the command line, printing the report the
// window would show: one city load and one calculation.
#include "app/cli/CliCommand.h"
#include "app/cli/CliSession.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "calc/CalcFailureText.h"

namespace {

const QString kInputOptions[5] = {QStringLiteral("--P"), QStringLiteral("--t"), QStringLiteral("--k"),
                                  QStringLiteral("--F"), QStringLiteral("--psi")};
const QString kFormula = QStringLiteral("--formula");
const QString kCrlf = QStringLiteral("--crlf");

int calc(const CliArgs& args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);

  // The five inputs; an option left out keeps the window's initial text.
  const ViewState initial;
  std::array<QString, 5> inputs;
  for (std::size_t i = 0; i < 5; ++i) inputs[i] = args.value(kInputOptions[i], initial.inputs[i]);
  const bool formulaGiven = args.has(kFormula);
  const QString formulaText = args.value(kFormula, QStringLiteral("1"));
  bool numberOk = false;
  const int formulaNumber = formulaText.toInt(&numberOk);
  if (!numberOk) return CliFail(err, QStringLiteral("公式序号\"%1\"无效").arg(formulaText));

  if (!cli.open(err)) return 1;
  StormSession& session = cli.session();
  try {
    if (!cli.loadCity(args.words.at(0), args.words.at(1), err)) return 1;
    // A city calculated automatically chooses its formula itself; without
    // --formula the list's first item stands.
    if (formulaGiven && !cli.hasFormula(formulaNumber, err)) return 1;
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }

  const InputReading reading = ReadInputs(inputs, session.city.city());
  if (reading.failure) return CliFail(err, reading.failure->message);
  const CalcResult result = session.calculate(formulaGiven ? formulaNumber - 1 : 0, reading.values);
  // Nothing calculated is said so, instead of printing an empty success.
  if (const auto why = CalcFailureText(result.failure)) return CliFail(err, *why);
  QString report = result.report;
  // A warning (P or t outside the formula's stated range) follows the report.
  for (const QString& warning : result.warnings) report += warning + QStringLiteral("\r\n");
  if (!args.has(kCrlf)) report.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out << report;
  out.flush();
  return 0;
}

const CliRegistration calcCommand(
    {QStringLiteral("calc"),
     QStringLiteral(
         "calc PROVINCE CITY [--formula N] [--P v] [--t v] [--k v] [--F v] [--psi v] [--app-dir DIR] [--crlf]"),
     QStringLiteral("the calculation report of a city's formula for P, t, k, F, psi"),
     calc,
     {kFormula, kInputOptions[0], kInputOptions[1], kInputOptions[2], kInputOptions[3], kInputOptions[4],
      kAppDirOption},
     {kCrlf},
     2,
     2});

}  // namespace
