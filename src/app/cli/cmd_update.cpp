// nimbrelle-cli update: the online update of the window, from the command
// line. It checks, downloads, verifies and installs into the program folder
// and writes the replacement script. Without --start it leaves starting the
// new program to the user; on Windows, where the script itself puts the
// files in place once this tool has ended, it always starts the script.
#include "app/cli/CliCommand.h"
#include "app/cli/CliSession.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "session/AppOptions.h"
#include "session/AppStart.h"
#include "update/UpdateFlow.h"
#include "update/UpdateSignature.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QString kUsage = QStringLiteral("update [--check] [--server URL] [--app-dir DIR] [--yes] [--start]");

bool stdinIsTerminal() {
#ifdef Q_OS_UNIX
  return isatty(STDIN_FILENO);
#else
  return false;
#endif
}

bool askToUpdate(QTextStream& out, const QString& version) {
  out << QStringLiteral("升级到 %1？[y/N] ").arg(version);
  out.flush();
  QTextStream in(stdin);
  const QString answer = in.readLine().trimmed().toLower();
  return answer == QStringLiteral("y") || answer == QStringLiteral("yes");
}

QByteArray publicKey() {
#ifdef NIMBRELLE_TEST_HOOKS
  // Only the test build of this tool takes a key from outside: tests sign
  // with keys of their own.
  const QByteArray key = UpdateSignature::PublicKeyFromHex(qEnvironmentVariable("NIMBRELLE_TEST_UPDATE_PUBLIC_KEY"));
  if (!key.isEmpty()) return key;
#endif
  return UpdateSignature::BuiltInPublicKey();
}

int update(QStringList args, QTextStream& out, QTextStream& err) {
  const bool checkOnly = TakeFlag(args, QStringLiteral("--check"));
  const bool yes = TakeFlag(args, QStringLiteral("--yes"));
  const bool start = TakeFlag(args, QStringLiteral("--start"));
  QString server = TakeOption(args, QStringLiteral("--server"));
  const QString appDir =
      Platform::WithTrailingSeparator(TakeOption(args, QStringLiteral("--app-dir"), Platform::ProgramDir()));
  if (!args.isEmpty())
    return CliUsageError(err, QStringLiteral("update"), QStringLiteral("多余的参数“%1”").arg(args.first()));
  if (server.isEmpty())
    server = AppOptions::Load(AppStart::BuildSettingsFilePath(Platform::RoamingAppDataDir())).Server;

  UpdateFlow::Settings settings;
  settings.appDir = appDir;
  settings.publicKey = publicKey();
  settings.startProgram = start;
  UpdateFlow flow(UpdateFlow::WithDefaults(settings));
  QEventLoop loop;

  UpdateFlow::CheckResult checked = UpdateFlow::CheckResult::Failed;
  QObject::connect(&flow, &UpdateFlow::checkFinished, &loop, [&](UpdateFlow::CheckResult r) {
    checked = r;
    loop.quit();
  });
  flow.CheckForUpdate(UpdateVersion::CheckUrl(server));
  loop.exec();
  if (checked == UpdateFlow::CheckResult::Failed) return CliFail(err, ErrorText(flow.errorMessage()));
  if (checked == UpdateFlow::CheckResult::Latest) {
    out << QStringLiteral("已经是最新版本了") << '\n';
    return 0;
  }
  out << QStringLiteral("最新版本：%1").arg(flow.info().version) << '\n';
  for (const QString& line : flow.info().whatNew) out << line << '\n';
  out.flush();
  if (checkOnly) return 0;

  if (!yes) {
    if (!stdinIsTerminal()) return CliFail(err, QStringLiteral("出错：没有确认升级（请加 --yes）"));
    if (!askToUpdate(out, flow.info().version)) return 1;
  }

  UpdateFlow::UpdateResult result = UpdateFlow::UpdateResult::Failed;
  int shownPercent = -1;
  QObject::connect(&flow, &UpdateFlow::progress, &loop, [&](qint64 position, qint64 maximum) {
    if (maximum <= 0) return;
    const int percent = int(position * 100 / maximum) / 10 * 10;
    if (percent == shownPercent) return;
    shownPercent = percent;
    out << QStringLiteral("进度：%1%").arg(percent) << '\n';
    out.flush();
  });
  QObject::connect(&flow, &UpdateFlow::updateFinished, &loop, [&](UpdateFlow::UpdateResult r) {
    result = r;
    loop.quit();
  });
  flow.StartUpdate();
  loop.exec();
  if (result != UpdateFlow::UpdateResult::Installed)
    return CliFail(err, ErrorText(flow.errorMessage().isEmpty() ? QStringLiteral("升级已取消") : flow.errorMessage()));
  const UpdateInstaller::Result& installed = flow.installed();
  if (installed.movedByScript) {
    out << QStringLiteral("升级到 %1 的文件已就绪，本程序结束后由 %2 放入程序文件夹")
               .arg(flow.info().version, QDir::toNativeSeparators(installed.scriptPath));
    if (start) out << QStringLiteral("，然后启动新程序");
    out << '\n';
  } else {
    for (const QString& path : installed.installed)
      out << QStringLiteral("已安装：") << QDir::toNativeSeparators(path) << '\n';
    out << QStringLiteral("已升级到 %1。").arg(flow.info().version);
    if (!installed.newProgramFile.isEmpty())
      out << QStringLiteral("新程序：%1").arg(QDir::toNativeSeparators(installed.newProgramFile));
    out << '\n';
    if (!start)
      out << QStringLiteral("旧程序文件由 %1 删除（在本程序结束后运行它）")
                 .arg(QDir::toNativeSeparators(installed.scriptPath))
          << '\n';
  }
  out.flush();
  if (start || installed.movedByScript) {
    try {
      UpdateInstaller::Launch(installed);
    } catch (const NimbrelleError& e) {
      return CliFail(err, ErrorText(e));
    }
  }
  return 0;
}

const CliRegistration updateCommand({QStringLiteral("update"),
                                     kUsage,
                                     QStringLiteral("checks the maker's server for a newer version and installs it"),
                                     update,
                                     {QStringLiteral("--server"), QStringLiteral("--app-dir")},
                                     {QStringLiteral("--check"), QStringLiteral("--yes"), QStringLiteral("--start")}});

}  // namespace
