#include "app/cli/CliShare.h"

#include "app/cli/CliCommand.h"
#include "app/cli/CliSession.h"
#include "base/ErrorText.h"
#include "base/Platform.h"
#include "edit/ShareFormula.h"
#include "session/AppOptions.h"
#include "session/AppStart.h"
#include "session/StormSession.h"

#include <QDir>
#include <QFileInfo>

bool TakeShareOptions(QStringList& args, CliShareOptions& options, QString& why) {
  options.share = TakeFlag(args, QStringLiteral("--share"));
  bool given = false;
  const auto takeValue = [&](const QString& name, QString& value) {
    const QString taken = TakeOption(args, name);
    if (taken.isNull()) return true;  // not given (main() refuses one without its value)
    value = taken;
    given = true;
    return true;
  };
  if (!takeValue(QStringLiteral("--memo"), options.memo) || !takeValue(QStringLiteral("--source"), options.source) ||
      !takeValue(QStringLiteral("--server"), options.server))
    return false;
  for (;;) {
    QString file;
    const qsizetype before = args.size();
    if (!takeValue(QStringLiteral("--attach"), file)) return false;
    if (args.size() == before) break;
    options.attachments << QFileInfo(file).absoluteFilePath();
  }
  if (given && !options.share) {
    why = QStringLiteral("--memo、--source、--attach 和 --server 只能与 --share 一起使用");
    return false;
  }
  return true;
}

int RunCliShare(const CliShareOptions& options, const StormSession& session, QTextStream& out, QTextStream& err) {
  const AppOptions settings = AppOptions::Load(AppStart::BuildSettingsFilePath(Platform::RoamingAppDataDir()));
  ShareData data;
  data.contactPhone = settings.ContactPhone;
  data.server = options.server.isEmpty() ? settings.Server : options.server;
  data.memo = options.memo;
  data.source = options.source;
  data.attachments = options.attachments;
  data.customFormulaLines = session.custom.CustomFormulaLines;
  for (const QString& file : options.attachments)
    if (!QFileInfo(file).isFile())
      err << QStringLiteral("附件不存在，未发送：%1").arg(QDir::toNativeSeparators(file)) << '\n';
  try {
    out << ShareFormula(data) << '\n';
    out.flush();
  } catch (const NimbrelleError& e) {
    return CliFail(err, ErrorText(e));
  }
  return 0;
}
