/*
 * Checks a downloaded package against its signed statement and the program folder, unpacks it into
 * a staging folder there and gets the files into place. Install drives this and runs Verify before
 * unpacking, so a refused package changes no program file. The moves are then made either here,
 * with a record that lets a failure be undone, or by a batch script after the program has ended.
 * Both ways leave a script on disk that runs only when the caller passes the result to Launch.
 */
#include "update/UpdateInstaller.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "update/UpdateManifest.h"
#include "update/UpdatePackage.h"
#include "update/UpdateScript.h"
#include "update/UpdateSignature.h"
#include "update/UpdateStatement.h"
#include "update/UpdateVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace UpdateInstaller {
namespace {
QString native(const QString& path) { return QDir::toNativeSeparators(path); }
// Ends in a slash, so manifest paths can be appended directly; "/opt/app" and "/opt/app/" both
// give "/opt/app/".
QString folderOf(const QString& appDir) { return QDir(appDir).absolutePath() + u'/'; }

const QString kStaging = QString::fromLatin1(UpdateScript::kStagingFolder);
const QString kBackup = QString::fromLatin1(UpdateScript::kBackupFolder);

// Replaces `to` by `from` in one step.
std::error_code systemMove(const QString& from, const QString& to) {
  std::error_code error;
  // A rename does not copy, so it fails between file systems; the staging and backup folders lie
  // inside the program folder. This overload reports through the error code instead of throwing.
  std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                          error);
  return error;
}

// "res/a/b.png" gives "res" and "res/a".
QStringList parentsOf(const QString& relative) {
  // Outermost first, which is the order for creating folders; removal walks the list backwards. A
  // path without a slash gives an empty list.
  QStringList parents;
  for (qsizetype at = relative.indexOf(u'/'); at >= 0; at = relative.indexOf(u'/', at + 1))
    parents << relative.left(at);
  return parents;
}

bool existsOrLink(const QString& path) {
  // exists() follows a link and is false when its target is missing, so the link itself is asked
  // for too.
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// Removes a folder of an earlier attempt (or a file or link of that name).
bool clearAway(const QString& path) {
  const QFileInfo info(path);
  // A link is removed itself and not followed, so the folder it points to keeps its content.
  if (info.isSymLink() || (info.exists() && !info.isDir())) return QFile::remove(path);
  if (info.exists()) return QDir(path).removeRecursively();
  return true;
}

QString shownList(const QStringList& paths) {
  QStringList shown;
  for (const QString& p : paths) shown << native(p);
  return shown.join(QStringLiteral("、"));
}
}  // namespace

bool IsProgramFile(const QString& manifestLine, bool windows) {
  if (windows) return manifestLine.toUpper().endsWith(QStringLiteral(".EXE"));
  // Takes any number of parts, such as "nimbrelle-1.2.3", where ProgramFileVersion reads at most
  // two.
  static const QRegularExpression name(QStringLiteral("^nimbrelle-[0-9]+(\\.[0-9]+)*$"));
  return name.match(manifestLine).hasMatch();
}

QString ScriptName(bool batch) { return batch ? QStringLiteral("update.bat") : QStringLiteral("update.sh"); }

void CheckWritable(const QString& appDir) {
  // Really creates a file, which tests more than permission bits would; the probe deletes it when
  // it goes out of scope.
  QTemporaryFile probe(folderOf(appDir) + QStringLiteral("update-probe-XXXXXX"));
  if (!probe.open())
    throw NimbrelleError(
        QStringLiteral("程序文件夹“%1”不能写入：这份安装由系统的软件包管理器负责更新，请用软件包管理器升级")
            .arg(native(QDir(appDir).absolutePath())));
}

// "Nimbrelle Ver1.21.exe" gives "1.21" on Windows; a name that does not match gives an empty
// string, which callers read as "not the program file".
QString ProgramFileVersion(const QString& manifestLine, bool windows) {
  static const QRegularExpression windowsName(QStringLiteral("^Nimbrelle Ver([0-9]+(\\.[0-9]+)?)\\.exe$"),
                                              QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression unixName(QStringLiteral("^nimbrelle-([0-9]+(\\.[0-9]+)?)$"));
  return (windows ? windowsName : unixName).match(manifestLine).captured(1);
}

// Throws unless the statement's version is both the one offered and newer than the running one.
// The second test also stops a step back: with 1.21 running, a statement for 1.20 is refused even
// if the server offers 1.20.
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
    // Only the first part is compared with the folder names, so everything below the staging or
    // backup folder is refused as well. Both script names are reserved on every platform.
    const QString top = path.section(u'/', 0, 0);
    if (top == kStaging || top == kBackup || path == ScriptName(true) || path == ScriptName(false) ||
        path == QLatin1String(UpdateScript::kLogName))
      throw NimbrelleError(QStringLiteral("升级清单中的“%1”与升级用的文件夹或脚本同名，已拒绝安装").arg(shown));
    const QFileInfo target(app + path);
    // A link to a folder passes, because the move sets the link itself aside.
    if (target.isDir() && !target.isSymLink())
      throw NimbrelleError(QStringLiteral("程序文件夹中的“%1”是文件夹，升级包不能用文件替换它，已拒绝安装").arg(shown));
    // Each parent must be missing or a real folder. Through a linked one, the new file would land
    // wherever the link points.
    for (qsizetype at = path.indexOf(u'/'); at >= 0; at = path.indexOf(u'/', at + 1)) {
      const QFileInfo folder(app + path.left(at));
      if (folder.isSymLink() || (folder.exists() && !folder.isDir()))
        throw NimbrelleError(QStringLiteral("程序文件夹中的“%1”不是文件夹，放不下升级包中的“%2”，已拒绝安装")
                                 .arg(native(path.left(at)), shown));
    }
  }
  if (!hasProgram) throw NimbrelleError(QStringLiteral("升级包中没有 %1 版的程序文件，已拒绝安装").arg(version));
  // WriteScript can remove a file or link at these names but not a folder, so a folder is refused
  // while nothing has changed.
  for (const QString& name : {ScriptName(true), ScriptName(false)}) {
    const QFileInfo script(app + name);
    if (script.isDir() && !script.isSymLink())
      throw NimbrelleError(QStringLiteral("程序文件夹中的“%1”是文件夹，无法写出升级脚本，已拒绝安装").arg(name));
  }
}
}  // namespace

// The order matters: the package file is checked against the statement before it is opened as an
// archive, and its manifest is compared with the folder last.
UpdatePackage Verify(const Request& request) {
  const UpdateStatement statement =
      CheckStatement(request.statement, request.publicKey, request.offeredVersion, request.currentVersion);
  statement.CheckPackage(request.packagePath);
  UpdatePackage package(request.packagePath);
  checkAgainstFolder(package, folderOf(request.appDir), statement.version);
  return package;
}

namespace {

using Mover = std::function<std::error_code(const QString&, const QString&)>;

// Moves the new files from the staging folder into place as one step: what
// they replace, and the old files in `removed`, are first set aside into the
// backup folder; only when every move has succeeded is that folder removed.
// When a move fails, everything done is undone in reverse order.
void moveIntoPlace(const QString& app, const QString& oldVersion, const QStringList& newFiles,
                   const QStringList& removed, const Mover& move) {
  const QString staging = app + kStaging + u'/';
  const QString backup = app + kBackup + u'/';
  enum class Kind { SetAside, MadeFolder, Placed };
  struct Done {
    Kind kind;
    QString path;
  };
  // The moves and new folders made so far, in order; the undo reads it backwards.
  std::vector<Done> done;
  QString failedPath;
  QString reason;

  // Each path is listed once, new files first: one that is both new and removed needs a single
  // backup.
  QStringList setAside = newFiles;
  for (const QString& path : removed)
    if (!setAside.contains(path)) setAside << path;
  for (const QString& path : setAside) {
    // A path not there yet has nothing to set aside and gets no record, so the undo knows there is
    // no old file to restore.
    if (!existsOrLink(app + path)) continue;
    // The result is not tested: without the folder the move below fails and is reported.
    QDir().mkpath(QFileInfo(backup + path).absolutePath());
    if (const std::error_code error = move(app + path, backup + path)) {
      failedPath = path;
      reason = SystemErrorText(error);
      break;
    }
    done.push_back({Kind::SetAside, path});
  }
  // Skipped altogether when setting aside has failed.
  for (qsizetype i = 0; failedPath.isEmpty() && i < newFiles.size(); ++i) {
    const QString& path = newFiles[i];
    for (const QString& parent : parentsOf(path)) {
      if (QFileInfo(app + parent).isDir()) continue;
      if (!QDir().mkdir(app + parent)) {
        failedPath = path;
        reason = QStringLiteral("无法建立文件夹“%1”").arg(native(parent));
        break;
      }
      // Only folders made here are recorded, so the undo leaves those that were there before.
      done.push_back({Kind::MadeFolder, parent});
    }
    // The break above left only the loop over the parents.
    if (!failedPath.isEmpty()) break;
    if (const std::error_code error = move(staging + path, app + path)) {
      failedPath = path;
      reason = SystemErrorText(error);
      break;
    }
    done.push_back({Kind::Placed, path});
  }
  if (failedPath.isEmpty()) {
    QDir(backup).removeRecursively();
    return;
  }

  // Undo. A new file that cannot go back to the staging folder is replaced
  // by its old one all the same when that is restored; only what stays
  // wrong at the end is named.
  QStringList wasSetAside;
  for (const Done& d : done)
    if (d.kind == Kind::SetAside) wasSetAside << d.path;
  QStringList notRestored;
  // For a replaced "a.txt" the record holds SetAside, then Placed. Backwards, the new file first
  // returns to staging, then the old one comes back from the backup.
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    switch (it->kind) {
      case Kind::Placed:
        // move() gives a true value on failure. A new file that is stuck and had no predecessor is
        // deleted instead, and it is named only if that fails too; with a predecessor, the later
        // restore overwrites it.
        if (move(app + it->path, staging + it->path) && !wasSetAside.contains(it->path) &&
            !QFile::remove(app + it->path))
          notRestored << it->path;
        break;
      // rmdir removes only an empty folder, and the files placed in it were dealt with before.
      case Kind::MadeFolder: QDir().rmdir(app + it->path); break;
      case Kind::SetAside:
        if (move(backup + it->path, app + it->path)) notRestored << it->path;
        break;
    }
  }
  if (notRestored.isEmpty()) {
    QDir(backup).removeRecursively();
    QDir(staging).removeRecursively();
    throw NimbrelleError(
        QStringLiteral("升级没有完成：无法把“%1”放入程序文件夹（%2）。已恢复为原来的 %3 版，程序文件夹没有改变")
            .arg(native(failedPath), reason, oldVersion));
  }
  // The backup folder is kept here, since it holds the old files that could not be put back.
  throw NimbrelleError(QStringLiteral("升级没有完成：无法把“%1”放入程序文件夹（%2），恢复时又有文件未能复原：%3。"
                                      "程序文件夹中新旧文件混杂，原来的文件保存在“%4”文件夹中；"
                                      "请到网站下载完整的新版本")
                           .arg(native(failedPath), reason, shownList(notRestored), native(backup)));
}

}  // namespace

Result Install(const Request& request, const std::function<void(int step)>& step) {
  const QString app = folderOf(request.appDir);
  CheckWritable(app);
  const UpdatePackage package = Verify(request);
  const QStringList& newFiles = package.manifest();

  // What the old version has and the new one does not; its program file is
  // still running.
  QStringList removed;
  QString oldProgram;
  // With "nimbrelle-1.20", "a.txt" and "b.txt" in the old manifest and "nimbrelle-1.21" and
  // "a.txt" in the new one, removed becomes "nimbrelle-1.20" and "b.txt", and oldProgram
  // "nimbrelle-1.20".
  for (const QString& line : request.oldManifest) {
    const QString path = UpdateManifest::ConfinedPath(line);
    if (newFiles.contains(path) || removed.contains(path)) continue;
    removed << path;
    if (oldProgram.isEmpty() && !ProgramFileVersion(path).isEmpty()) oldProgram = path;
  }
  Result result;
  result.startProgram = request.startProgram;
  result.installed = newFiles;
  for (const QString& path : newFiles) {
    const QString version = ProgramFileVersion(path);
    if (!version.isEmpty() && UpdateVersion::Compare(version, request.offeredVersion) == 0)
      result.newProgramFile = app + path;
  }

  // Unpack into a fresh "update" folder, with no "update.old" beside it:
  // whatever an earlier attempt left there goes first.
  for (const QString& folder : {kStaging, kBackup})
    if (!clearAway(app + folder))
      throw NimbrelleError(QStringLiteral("无法删除上次升级留下的“%1”，已停止升级").arg(native(app + folder)));
  const QString staging = app + kStaging + u'/';
  if (!QDir().mkpath(staging)) throw NimbrelleError(QStringLiteral("无法创建文件夹“%1”").arg(native(staging)));
  // Whatever Unpack throws, the half-filled staging folder is removed and the same exception goes
  // on to the caller.
  try {
    package.Unpack(staging);
  } catch (...) {
    QDir(staging).removeRecursively();
    throw;
  }
  if (step) step(0);

  if (request.moveByScript) {
    // The files are in use until the program ends: the script moves them.
    UpdateScript::Plan plan;
    plan.appDir = app;
    plan.oldVersion = request.currentVersion;
    plan.newVersion = request.offeredVersion;
    plan.newFiles = newFiles;
    plan.removedFiles = removed;
    if (request.startProgram) {
      // The plan takes paths relative to the program folder, so the app prefix is cut off. Without
      // a program to start, both names stay empty.
      plan.newProgram = result.newProgramFile.isEmpty() ? QString() : result.newProgramFile.mid(app.size());
      plan.oldProgram = oldProgram;
    }
    plan.processId = request.processId;
    plan.processFile = request.processFile;
    // 0 stands for the system's code page. The same value goes to the script's text and to its
    // encoding, so that the two agree.
    const int codePage = request.scriptCodePage != 0 ? request.scriptCodePage : Platform::AnsiCodePage();
    const QString systemDir =
        request.scriptSystemDir.isEmpty() ? Platform::SystemProgramDir() : request.scriptSystemDir;
    try {
      if (systemDir.isEmpty()) throw NimbrelleError(QStringLiteral("找不到系统文件夹，无法写出升级脚本"));
      if (step) step(1);
      const QByteArray bytes = UpdateScript::Encode(UpdateScript::WindowsBatch(plan, systemDir, codePage), codePage);
      result.scriptPath = WriteScript(app, bytes, ScriptName(true));
    } catch (...) {
      // Nothing has been moved yet, so removing the staging folder is all the undo this branch
      // needs.
      QDir(staging).removeRecursively();
      throw;
    }
    result.movedByScript = true;
    if (step) step(2);
    return result;
  }

  const Mover move = request.move ? request.move : Mover(systemMove);
  QStringList setAsideNow = removed;
  setAsideNow.removeAll(oldProgram);  // running: the script removes it once the program has ended
  // Throws on failure, so the lines below run only with the new files in place.
  moveIntoPlace(app, request.currentVersion, newFiles, setAsideNow, move);
  // Folders the old version's files leave empty go too.
  for (const QString& path : setAsideNow) {
    const QStringList parents = parentsOf(path);
    // Deepest first: for "res/a/b.png" it tries "res/a", then "res". The first folder that cannot
    // be removed ends the walk, as its parents are not empty either.
    for (auto it = parents.rbegin(); it != parents.rend(); ++it)
      if (!QDir().rmdir(app + *it)) break;
  }
  QDir(staging).removeRecursively();  // only what this update unpacked, all moved by now
  if (step) step(1);

  result.scriptPath = WriteScript(app, oldProgram.isEmpty() ? QString() : app + oldProgram, request.processId);
  if (step) step(2);
  return result;
}

void Launch(const Result& result) {
  // When the files were moved here, the new program can start now. Otherwise they are still in
  // staging, and the script gets the program's name through its plan.
  if (!result.movedByScript && result.startProgram && !result.newProgramFile.isEmpty())
    Platform::StartProgram(result.newProgramFile, {}, QFileInfo(result.newProgramFile).absolutePath());
  if (!Platform::StartScript(result.scriptPath))
    throw NimbrelleError(QStringLiteral("无法启动升级脚本“%1”").arg(native(result.scriptPath)));
}

QString WriteScript(const QString& appDir, const QString& oldProgramFile, qint64 processId) {
  // The shell text is given the script's own path, so the path is worked out here as well as in
  // the overload that writes the file.
  const QString path = folderOf(appDir) + ScriptName(false);
  return WriteScript(appDir, UpdateScript::UnixShell(path, oldProgramFile, processId).toUtf8(), ScriptName(false));
}

QString WriteScript(const QString& appDir, const QByteArray& bytes, const QString& name) {
  const QString path = folderOf(appDir) + name;
  // Created anew: whatever stands at the name goes first, and the new file
  // is never reached through a link.
  QFile::remove(path);
#ifdef Q_OS_UNIX
  // O_EXCL makes the call fail if something still stands at the name. The mode given to open() is
  // cut by the umask, so fchmod sets 0700 again.
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  bool written = fd >= 0 && ::fchmod(fd, 0700) == 0;
  // write() may take only part: if 4096 of 5000 bytes went out, the next round starts at 4096. A
  // result of 0 or -1 ends the loop as a failure.
  for (qsizetype done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    written = n > 0;
    done += written ? n : 0;
  }
  // Saved at once, because close() and remove() may change errno.
  const int error = errno;
  // close() comes first in the expression so that it runs even after a failed write; its own
  // failure counts too.
  if (fd >= 0) written = ::close(fd) == 0 && written;
  if (!written) {
    // Without a descriptor this call created nothing, so whatever stands at the name is left
    // alone.
    if (fd >= 0) QFile::remove(path);
    const QString reason = error == EEXIST ? QStringLiteral("同名的文件或文件夹无法删除")
                                           : SystemErrorText(std::error_code(error, std::generic_category()));
    throw NimbrelleError(QStringLiteral("无法写出升级脚本“%1”：%2").arg(native(path), reason));
  }
#else
  QFile file(path);
  // NewOnly fails when the file exists, as O_EXCL does above; only a file opened here is removed
  // after a failure.
  const bool opened = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
  if (!opened || file.write(bytes) != bytes.size() || !file.flush()) {
    const QString reason = FileErrorText(file, FileAccess::Write);
    file.close();
    if (opened) QFile::remove(path);
    throw NimbrelleError(QStringLiteral("无法写出升级脚本“%1”：%2").arg(native(path), reason));
  }
#endif
  return path;
}

}  // namespace UpdateInstaller
