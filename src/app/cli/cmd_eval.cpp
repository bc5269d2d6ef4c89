// nimbrelle-cli eval: the expression evaluator on its own, without a database.
#include "app/cli/CliCommand.h"
#include "base/NimbrelleError.h"
#include "formula/Formula.h"
#include "formula/NumberText.h"

namespace {

int eval(const CliArgs& args, QTextStream& out, QTextStream& err) {
  if (args.words.isEmpty()) return CliUsageError(err, QStringLiteral("eval"), QStringLiteral("缺少表达式"));
  // Words the shell split apart are joined again; the evaluator drops spaces
  // anyway, so "1 2+3" reads the same quoted or not.
  const QString expression = args.words.join(u' ');
  try {
    const double value = TFormula().Calc(expression);
    out << NumberText::General(value) << '\n';
    return 0;
  } catch (const NimbrelleError& e) {
    err << e.message() << '\n';
    return 1;
  }
}

const CliRegistration evalCommand({QStringLiteral("eval"),
                                   QStringLiteral("eval EXPR"),
                                   QStringLiteral("evaluates an expression and prints its value"),
                                   eval,
                                   {},
                                   {},
                                   1,
                                   -1,
                                   true});

}  // namespace
