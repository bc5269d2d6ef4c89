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

namespace {
// Constants without a constructor to run: the commands' registrations in
// other files ask for them while the program starts, in whatever order the
// linker put the files (the MinGW build starts this one later).
constexpr QLatin1String kShare("--share");
constexpr QLatin1String kMemo("--memo");
constexpr QLatin1String kSource("--source");
constexpr QLatin1String kServer("--server");
constexpr QLatin1String kAttach("--attach");
}  // namespace

QStringList CliShareValueOptions() { return {kMemo, kSource, kServer, kAttach}; }
QStringList CliShareFlags() { return {kShare}; }

bool ShareOptionsOf(const CliArgs& args, CliShareOptions& options, QString& why) {
  options.share = args.has(kShare);
  options.memo = args.value(kMemo);
  options.source = args.value(kSource);
  options.server = args.value(kServer);
  for (const QString& file : args.values(kAttach)) options.attachments << QFileInfo(file).absoluteFilePath();
  const bool given = args.has(kMemo) || args.has(kSource) || args.has(kServer) || args.has(kAttach);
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
