#include "update/UpdateInstaller.h"

#include "base/NimbrelleError.h"
#include "update/UpdateManifest.h"
#include "update/UpdatePackage.h"
#include "update/UpdateSignature.h"
#include "update/UpdateStatement.h"
#include "update/UpdateVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <cerrno>
#include <filesystem>
#include <system_error>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace UpdateInstaller {
namespace {
QString native(const QString& path) { return QDir::toNativeSeparators(path); }
QString folderOf(const QString& appDir) { return QDir(appDir).absolutePath() + u'/'; }

// Replaces `to` by `from` in one step (the running program file included on
// systems that allow it).
bool moveOver(const QString& from, const QString& to) {
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                          error);
  return !error;
}

QString shellQuoted(const QString& text) {
  QString quoted = text;
  quoted.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + quoted + u'\'';
}
}  // namespace

bool IsProgramFile(const QString& manifestLine) {
#ifdef Q_OS_WIN
  return manifestLine.toUpper().endsWith(QStringLiteral(".EXE"));
#else
  static const QRegularExpression name(QStringLiteral("^nimbrelle-[0-9]+(\\.[0-9]+)*$"));
  return name.match(manifestLine).hasMatch();
#endif
}

QString ScriptName() {
#ifdef Q_OS_WIN
  return QStringLiteral("update.bat");
#else
  return QStringLiteral("update.sh");
#endif
}

void CheckWritable(const QString& appDir) {
  QTemporaryFile probe(folderOf(appDir) + QStringLiteral("update-probe-XXXXXX"));
  if (!probe.open())
    throw NimbrelleError(
        QStringLiteral("程序文件夹“%1”不能写入：这份安装由系统的软件包管理器负责更新，请用软件包管理器升级")
            .arg(native(QDir(appDir).absolutePath())));
}

QString ProgramFileVersion(const QString& manifestLine) {
#ifdef Q_OS_WIN
  static const QRegularExpression name(QStringLiteral("^Nimbrelle Ver([0-9]+(\\.[0-9]+)?)\\.exe$"),
                                       QRegularExpression::CaseInsensitiveOption);
#else
  static const QRegularExpression name(QStringLiteral("^nimbrelle-([0-9]+(\\.[0-9]+)?)$"));
#endif
  return name.match(manifestLine).captured(1);
}

UpdateStatement CheckStatement(const QByteArray& statement, const QByteArray& publicKey, const QString& offeredVersion,
                               const QString& currentVersion) {
  const UpdateStatement s = UpdateStatement::Read(statement, publicKey);
  if (UpdateVersion::Compare(s.version, offeredVersion) != 0)
    throw NimbrelleError(
        QStringLiteral("升级包是 %1 版，不是服务器所说的 %2 版，已拒绝安装").arg(s.version, offeredVersion));
  if (!UpdateVersion::IsNewer(s.version, currentVersion))
    throw NimbrelleError(
        QStringLiteral("升级包是 %1 版，不比正在运行的 %2 版新，已拒绝安装").arg(s.version, currentVersion));
  return s;
}

namespace {
// The manifest against the program folder, before anything changes: every
// line can be put in place, and the new program file is among them.
void checkAgainstFolder(const UpdatePackage& package, const QString& app, const QString& version) {
  bool hasProgram = false;
  for (const QString& path : package.manifest()) {
    const QString programVersion = ProgramFileVersion(path);
    if (!programVersion.isEmpty() && UpdateVersion::Compare(programVersion, version) == 0) hasProgram = true;
    const QString shown = native(path);
    if (path == QLatin1String("update") || path.startsWith(QLatin1String("update/")) || path == ScriptName())
      throw NimbrelleError(QStringLiteral("升级清单中的“%1”与升级用的文件夹或脚本同名，已拒绝安装").arg(shown));
    const QFileInfo target(app + path);
    if (target.isDir() && !target.isSymLink())
      throw NimbrelleError(QStringLiteral("程序文件夹中的“%1”是文件夹，升级包不能用文件替换它，已拒绝安装").arg(shown));
    for (qsizetype at = path.indexOf(u'/'); at >= 0; at = path.indexOf(u'/', at + 1)) {
      const QFileInfo folder(app + path.left(at));
      if (folder.isSymLink() || (folder.exists() && !folder.isDir()))
        throw NimbrelleError(QStringLiteral("程序文件夹中的“%1”不是文件夹，放不下升级包中的“%2”，已拒绝安装")
                                 .arg(native(path.left(at)), shown));
    }
  }
  if (!hasProgram) throw NimbrelleError(QStringLiteral("升级包中没有 %1 版的程序文件，已拒绝安装").arg(version));
  const QFileInfo script(app + ScriptName());
  if (script.isDir() && !script.isSymLink())
    throw NimbrelleError(QStringLiteral("程序文件夹中的“%1”是文件夹，无法写出升级脚本，已拒绝安装").arg(ScriptName()));
}
}  // namespace

UpdatePackage Verify(const Request& request) {
  const UpdateStatement statement =
      CheckStatement(request.statement, request.publicKey, request.offeredVersion, request.currentVersion);
  statement.CheckPackage(request.packagePath);
  UpdatePackage package(request.packagePath);
  checkAgainstFolder(package, folderOf(request.appDir), statement.version);
  return package;
}

Result Install(const Request& request, const std::function<void(int step)>& step) {
  const QString app = folderOf(request.appDir);
  CheckWritable(app);
  const UpdatePackage package = Verify(request);
  QStringList oldFiles;
  for (const QString& line : request.oldManifest) oldFiles << UpdateManifest::ConfinedPath(line);

  // Unpack into a fresh "update" folder: whatever an earlier attempt left there goes first.
  const QString staging = app + QStringLiteral("update/");
  const QFileInfo stagingInfo(app + QStringLiteral("update"));
  if (stagingInfo.isSymLink() || (stagingInfo.exists() && !stagingInfo.isDir()))
    QFile::remove(stagingInfo.filePath());
  else if (stagingInfo.exists())
    QDir(staging).removeRecursively();
  if (!QDir().mkpath(staging)) throw NimbrelleError(QStringLiteral("无法创建文件夹“%1”").arg(native(staging)));
  try {
    package.Unpack(staging);
  } catch (...) {
    QDir(staging).removeRecursively();
    throw;
  }
  if (step) step(0);

  // Put the new files in place.
  Result result;
  QStringList failed;
  for (const QString& path : package.manifest()) {
    const QString target = app + path;
    if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink()) {
      failed << path;
      continue;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!moveOver(staging + path, target)) {
      failed << path;
      continue;
    }
    result.installed << path;
    if (IsProgramFile(path)) result.newProgramFile = target;
  }
  if (!failed.isEmpty()) {
    const auto list = [](const QStringList& paths) {
      QStringList shown;
      for (const QString& p : paths) shown << native(p);
      return shown.isEmpty() ? QStringLiteral("（无）") : shown.join(QStringLiteral("、"));
    };
    throw NimbrelleError(QStringLiteral("升级未完成，未能替换：%1；已经替换：%2。请到网站下载完整的新版本")
                             .arg(list(failed), list(result.installed)));
  }

  // Remove what the old version had and the new one does not; the old program
  // file is still running and is left to the script.
  QString oldProgram;
  for (const QString& path : oldFiles) {
    if (package.manifest().contains(path)) continue;
    if (IsProgramFile(path)) {
      oldProgram = app + path;
      continue;
    }
    const QFileInfo info(app + path);
    if (info.isFile() || info.isSymLink()) QFile::remove(info.filePath());
    if (path.contains(u'/')) QDir().rmdir(info.absolutePath());
  }
  QDir(app + QStringLiteral("update")).removeRecursively();  // only what this update unpacked, all moved by now
  if (step) step(1);

  result.scriptPath = WriteScript(app, oldProgram, request.processId);
  if (step) step(2);
  return result;
}

QString WriteScript(const QString& appDir, const QString& oldProgramFile, qint64 processId) {
  const QString path = folderOf(appDir) + ScriptName();
  QByteArray bytes;
#ifdef Q_OS_WIN
  Q_UNUSED(processId);
  const QString p = u'"' + native(oldProgramFile) + u'"';
  QStringList lines{QStringLiteral("@echo on"), QStringLiteral(":try")};
  if (!oldProgramFile.isEmpty())
    lines << QStringLiteral("del ") + p << QStringLiteral("if exist ") + p + QStringLiteral(" goto try");
  lines << QStringLiteral("del %0");
  QStringEncoder ansi(QStringEncoder::System);
  bytes = ansi.encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
#else
  QString text = QStringLiteral(
      "#!/bin/sh\n"
      "# Removes the replaced program file once the program has ended, then itself.\n");
  text += QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done\n").arg(processId);
  if (!oldProgramFile.isEmpty()) text += QStringLiteral("rm -f -- ") + shellQuoted(oldProgramFile) + u'\n';
  text += QStringLiteral("rm -f -- ") + shellQuoted(path) + u'\n';
  bytes = text.toUtf8();
#endif
  // Created anew: whatever stands at the name goes first, and the new file
  // is never reached through a link.
  QFile::remove(path);
#ifdef Q_OS_UNIX
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  bool written = fd >= 0 && ::fchmod(fd, 0700) == 0;
  for (qsizetype done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    written = n > 0;
    done += written ? n : 0;
  }
  const int error = errno;
  const QString reason = error == EEXIST ? QStringLiteral("同名的文件或文件夹无法删除")
                         : error == EACCES || error == EPERM || error == EROFS ? QStringLiteral("没有写入权限")
                         : error == ENOSPC                                     ? QStringLiteral("磁盘已满")
                                           : QStringLiteral("系统错误 %1").arg(error);
  if (fd >= 0) written = ::close(fd) == 0 && written;
  if (!written) {
    if (fd >= 0) QFile::remove(path);
    throw NimbrelleError(QStringLiteral("无法写出升级脚本“%1”：%2").arg(native(path), reason));
  }
#else
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush())
    throw NimbrelleError(QStringLiteral("无法写出升级脚本“%1”：%2").arg(native(path), file.errorString()));
#endif
  return path;
}

}  // namespace UpdateInstaller
