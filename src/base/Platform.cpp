#include "base/Platform.h"

#include "base/NimbrelleError.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryFile>

namespace Platform {

QString WithTrailingSeparator(const QString& dir) {
  if (dir.endsWith(u'/') || dir.endsWith(u'\\')) return dir;
  return dir + u'/';
}

QString RoamingAppDataDir() {
#ifdef Q_OS_WIN
  const QString appData = qEnvironmentVariable("APPDATA");
  if (!appData.isEmpty()) return WithTrailingSeparator(QDir::fromNativeSeparators(appData));
#endif
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return WithTrailingSeparator(xdg);
  return WithTrailingSeparator(QDir::homePath() + QStringLiteral("/.config"));
}

QString ProgramDir() { return WithTrailingSeparator(QCoreApplication::applicationDirPath()); }

QString CreateTempFile(const QString& prefix) {
  QTemporaryFile file(QDir::tempPath() + u'/' + prefix + QStringLiteral("XXXXXX.tmp"));
  file.setAutoRemove(false);
  if (!file.open()) throw NimbrelleError(file.errorString());
  return file.fileName();
}

}  // namespace Platform
