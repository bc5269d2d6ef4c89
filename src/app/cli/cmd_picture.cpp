// The current formula of a city as a picture file, as the window's
// "保存公式图片" commands write it.
#include "app/cli/CliCommand.h"
#include "app/cli/CliSession.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "common/MemoFont.h"
#include "formula/FormulaPicture.h"

#include <QFileInfo>

namespace {

const QString kUsage = QStringLiteral("picture PROVINCE CITY [--formula N] --out FILE.png|.jpg|.bmp [--app-dir DIR]");

int usageError(QTextStream& err, const QString& why) { return CliUsageError(err, QStringLiteral("picture"), why); }

int picture(QStringList args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);  // takes --app-dir
  const bool formulaGiven = args.contains(QStringLiteral("--formula"));
  const QString formulaText = TakeOption(args, QStringLiteral("--formula"), QStringLiteral("1"));
  const QString fileName = TakeOption(args, QStringLiteral("--out"));
  if (fileName.isEmpty()) return usageError(err, QStringLiteral("缺少选项 --out"));
  if (args.size() != 2) return usageError(err, QStringLiteral("需要省份和城市两个参数"));
  const QString ext = QFileInfo(fileName).suffix().toLower();
  if (ext != QLatin1String("png") && ext != QLatin1String("jpg") && ext != QLatin1String("bmp"))
    return CliFail(err, QStringLiteral("图片文件名须以.png、.jpg或.bmp结尾：%1").arg(fileName));
  bool numberOk = false;
  const int formulaNumber = formulaText.toInt(&numberOk);
  if (!numberOk) return CliFail(err, QStringLiteral("公式序号\"%1\"无效").arg(formulaText));

  if (!cli.open(err)) return 1;
  StormSession& session = cli.session();
  const ViewState& view = session.view;
  try {
    if (!cli.chooseCity(args.at(0), args.at(1), err)) return 1;
    if (formulaGiven) {
      if (!cli.chooseFormula(formulaNumber, err)) return 1;
      const CalcOutcome outcome = session.CalculateStorm();
      if (outcome.kind == CalcOutcome::Failed) return CliFail(err, ErrorText(outcome.message));
    }
    // The texts of the last formula shown, as the window's panel holds them.
    const PanelState& p = view.panel;
    const QImage image =
        DrawFormulaPicture({p.symbol, p.numerator, p.denominator, p.exponent, p.unit}, MemoFont().family(), 96);
    WriteFormulaPicture(image, fileName);
    out << fileName << '\n';
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  return 0;
}

const CliRegistration pictureCommand(
    {QStringLiteral("picture"),
     kUsage,
     QStringLiteral("the city's current formula as a BMP, JPEG or PNG picture (96 dpi)"),
     picture,
     {QStringLiteral("--formula"), QStringLiteral("--out"), QStringLiteral("--app-dir")},
     {},
     2,
     2});

}  // namespace
