#include "update/UpdateInstaller.h"

#include "store/NimbrelleError.h"
#include "update/UpdateManifest.h"
#include "update/UpdatePackage.h"
#include "update/UpdateSignature.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace UpdateInstaller {
namespace {
QString native(const QString& path) { return QDir::toNativeSeparators(path); }
QString folderOf(const QString& appDir) { return QDir(appDir).absolutePath() + u'/'; }

// Replaces `to` by `from` in one step (the running program file included on
// systems that allow it).
bool moveOver(const QString& from, const QString& to) {
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()), error);
  return !error;
}

// Removes the empty folders below and including `folder`; keeps what still holds files.
void removeEmptyFolders(const QString& folder) {
  QStringList folders;
  QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) folders << it.next();
  std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& f : folders) QDir().rmdir(f);
  QDir().rmdir(folder);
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
    throw NimbrelleError(QStringLiteral("程序文件夹“%1”不能写入：这份安装由系统的软件包管理器负责更新，请用软件包管理器升级")
                             .arg(native(QDir(appDir).absolutePath())));
}

UpdatePackage Verify(const QString& packagePath, const QByteArray& signature, const QByteArray& publicKey) {
  if (publicKey.isEmpty()) throw NimbrelleError(QStringLiteral("程序没有内置升级签名公钥，无法校验升级包"));
  if (signature.isEmpty()) throw NimbrelleError(QStringLiteral("升级包没有签名，已拒绝安装"));
  QFile file(packagePath);
  if (!file.open(QIODevice::ReadOnly))
    throw NimbrelleError(QStringLiteral("无法读取升级包“%1”：%2").arg(native(packagePath), file.errorString()));
  if (!UpdateSignature::Verify(file.readAll(), signature, publicKey))
    throw NimbrelleError(QStringLiteral("升级包的签名不正确，已拒绝安装"));
  file.close();
  return UpdatePackage(packagePath);
}

Result Install(const Request& request, const std::function<void(int step)>& step) {
  const QString app = folderOf(request.appDir);
  CheckWritable(app);
  const UpdatePackage package = Verify(request.packagePath, request.signature, request.publicKey);
  QStringList oldFiles;
  for (const QString& line : request.oldManifest) oldFiles << UpdateManifest::ConfinedPath(line);

  // Unpack into a fresh "update" folder: whatever an earlier attempt left there goes first.
  const QString staging = app + QStringLiteral("update/");
  const QFileInfo stagingInfo(app + QStringLiteral("update"));
  if (stagingInfo.isSymLink() || (stagingInfo.exists() && !stagingInfo.isDir())) QFile::remove(stagingInfo.filePath());
  else if (stagingInfo.exists()) QDir(staging).removeRecursively();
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
  removeEmptyFolders(app + QStringLiteral("update"));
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
  QString text = QStringLiteral("#!/bin/sh\n"
                                "# Removes the replaced program file once the program has ended, then itself.\n");
  text += QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done\n").arg(processId);
  if (!oldProgramFile.isEmpty()) text += QStringLiteral("rm -f -- ") + shellQuoted(oldProgramFile) + u'\n';
  text += QStringLiteral("rm -f -- ") + shellQuoted(path) + u'\n';
  bytes = text.toUtf8();
#endif
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw NimbrelleError(QStringLiteral("无法写出升级脚本“%1”：%2").arg(native(path), file.errorString()));
  QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
  return path;
}

}  // namespace UpdateInstaller
