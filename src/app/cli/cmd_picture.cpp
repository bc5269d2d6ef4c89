// The current formula of a city as a picture file, as the window's
// "保存公式图片" commands write it.
#include "app/cli/CliCommand.h"
#include "app/cli/CliSession.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "calc/CalcFailureText.h"
#include "common/MemoFont.h"
#include "formula/FormulaPicture.h"

#include <QFileInfo>

namespace {

const QString kFormula = QStringLiteral("--formula");
const QString kOut = QStringLiteral("--out");

// The formula shown for the city at the window's initial inputs: the chosen
// formula, or the one the city's method takes. A value of the city's table
// has no formula; the formula the city would fall back to is drawn.
std::optional<NotationTexts> ShownFormula(const StormSession& session, int formulaIndex, CalcResult& result) {
  result = session.calculate(formulaIndex, CalcInputs{}, false);
  if (result.intensity.path != IntensityPath::TableCell) return result.intensity.notation;
  const LoadedCity& city = session.city;
  const LoadedCity byCondition(city.province(), city.city(), city.formulas(), CalcType::Condition);
  return IntensityOf(byCondition, 0, result.inputs.P, result.inputs.t).notation;
}

int picture(const CliArgs& args, QTextStream& out, QTextStream& err) {
  CliSession cli(args);
  const bool formulaGiven = args.has(kFormula);
  const QString formulaText = args.value(kFormula, QStringLiteral("1"));
  const QString fileName = args.value(kOut);
  if (fileName.isEmpty()) return CliUsageError(err, QStringLiteral("picture"), QStringLiteral("缺少选项 --out"));
  const QString ext = QFileInfo(fileName).suffix().toLower();
  if (ext != QLatin1String("png") && ext != QLatin1String("jpg") && ext != QLatin1String("bmp"))
    return CliFail(err, QStringLiteral("图片文件名须以.png、.jpg或.bmp结尾：%1").arg(fileName));
  bool numberOk = false;
  const int formulaNumber = formulaText.toInt(&numberOk);
  if (!numberOk) return CliFail(err, QStringLiteral("公式序号\"%1\"无效").arg(formulaText));

  if (!cli.open(err)) return 1;
  try {
    if (!cli.loadCity(args.words.at(0), args.words.at(1), err)) return 1;
    if (formulaGiven && !cli.hasFormula(formulaNumber, err)) return 1;
    CalcResult result;
    const std::optional<NotationTexts> shown =
        ShownFormula(cli.session(), formulaGiven ? formulaNumber - 1 : 0, result);
    if (formulaGiven && result.failure.kind == CalcFailure::Error)
      return CliFail(err, ErrorText(result.failure.message));
    if (!shown) return CliFail(err, CalcFailureText(result.failure).value_or(QStringLiteral("没有可显示的公式")));
    const QImage image = DrawFormulaPicture(
        {shown->symbol, shown->numerator, shown->denominator, shown->exponent, shown->unit}, MemoFont().family(), 96);
    WriteFormulaPicture(image, fileName);
    out << fileName << '\n';
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  return 0;
}

const CliRegistration pictureCommand(
    {QStringLiteral("picture"),
     QStringLiteral("picture PROVINCE CITY [--formula N] --out FILE.png|.jpg|.bmp [--app-dir DIR]"),
     QStringLiteral("the city's current formula as a BMP, JPEG or PNG picture (96 dpi)"),
     picture,
     {kFormula, kOut, kAppDirOption},
     {},
     2,
     2,
     false,
     true});

}  // namespace
