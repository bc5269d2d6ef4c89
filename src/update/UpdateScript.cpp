#include "update/UpdateScript.h"

#include "base/NimbrelleError.h"
#include "base/Platform.h"

#include <QDir>
#include <QSet>

namespace UpdateScript {
namespace {

// A path as a batch file may hold it between double quotes: "%" doubled
// (the only character a batch file expands there with delayed expansion
// off); what quotes cannot protect is refused.
QString batchPath(const QString& path) {
  for (const QChar c : path)
    if (c.unicode() < 0x20 || QStringView(u"\"*?<>|").contains(c))
      throw NimbrelleError(QStringLiteral("路径“%1”含有升级脚本不能使用的字符，已拒绝升级").arg(path));
  // Written with backslashes wherever it is made (tests make it on Linux).
  QString windows = path;
  windows.replace(u'/', u'\\');
  windows.replace(u'%', QStringLiteral("%%"));
  return windows;
}

QString quoted(const QString& path) { return u'"' + batchPath(path) + u'"'; }

// "res/a/b.png" gives "res" and "res/a".
QStringList parentsOf(const QString& relative) {
  QStringList parents;
  for (qsizetype at = relative.indexOf(u'/'); at >= 0; at = relative.indexOf(u'/', at + 1))
    parents << relative.left(at);
  return parents;
}

QString withoutTrailingSeparator(QString dir) {
  while (dir.size() > 3 && (dir.endsWith(u'/') || dir.endsWith(u'\\'))) dir.chop(1);
  return dir;
}

}  // namespace

QString WindowsBatch(const Plan& plan, const QString& systemDir, int codePage) {
  const QString app = withoutTrailingSeparator(QDir::fromNativeSeparators(plan.appDir));
  const QString join = app.endsWith(u'/') ? QString() : QStringLiteral("/");
  const auto inApp = [&](const QString& relative) { return quoted(app + join + relative); };
  const auto staged = [&](const QString& relative) {
    return quoted(app + join + QLatin1String(kStagingFolder) + u'/' + relative);
  };
  const auto kept = [&](const QString& relative) {
    return quoted(app + join + QLatin1String(kBackupFolder) + u'/' + relative);
  };
  const QString system = QDir::fromNativeSeparators(systemDir);
  const auto tool = [&](const char* name) {
    return quoted(Platform::WithTrailingSeparator(system) + QLatin1String(name));
  };
  const QString pid = QString::number(plan.processId);
  for (const QString& version : {plan.oldVersion, plan.newVersion})
    for (const QChar c : version)
      if (!c.isDigit() && c != u'.') throw NimbrelleError(QStringLiteral("版本号“%1”无效").arg(version));
  const QString log = inApp(QLatin1String(kLogName));

  QStringList lines;
  lines << QStringLiteral("@echo off");
  // Every later line is read in the code page the script is written in.
  lines << QStringLiteral("if exist %1 %1 %2 >nul").arg(tool("chcp.com"), QString::number(codePage));
  lines << QStringLiteral("setlocal EnableExtensions DisableDelayedExpansion");
  lines << QStringLiteral("rem Nimbrelle %1 to %2: once the program has ended, the new files go into place;")
               .arg(plan.oldVersion, plan.newVersion);
  lines << QStringLiteral("rem on any failure the replaced ones come back, so the folder holds one version.");

  // Waiting: the process must be gone and its program file free, for at most
  // kWaitTries rounds of a second.
  lines << QStringLiteral("set tries=0");
  lines << QStringLiteral(":wait");
  lines << QStringLiteral("%1 /FI \"PID eq %2\" /NH 2>nul | %3 \" %2 \" >nul && goto busy")
               .arg(tool("tasklist.exe"), pid, tool("find.exe"));
  if (!plan.processFile.isEmpty()) {
    const QString file = quoted(plan.processFile);
    lines << QStringLiteral("if not exist %1 goto ready").arg(file);
    // Opening the file for appending fails while the program runs from it.
    lines << QStringLiteral("(>>%1 (call )) 2>nul && goto ready").arg(file);
  } else {
    lines << QStringLiteral("goto ready");
  }
  lines << QStringLiteral(":busy");
  lines << QStringLiteral("set /a tries+=1");
  lines << QStringLiteral("if %tries% GEQ %1 goto timeout").arg(kWaitTries);
  lines << QStringLiteral("%1 -n 2 127.0.0.1 >nul").arg(tool("ping.exe"));
  lines << QStringLiteral("goto wait");

  // Setting aside what the new version replaces or no longer has.
  lines << QStringLiteral(":ready");
  lines << QStringLiteral("set placed=0");
  QStringList setAside = plan.newFiles;
  for (const QString& removed : plan.removedFiles)
    if (!setAside.contains(removed)) setAside << removed;
  QStringList backupFolders;
  for (const QString& path : setAside)
    for (const QString& parent : parentsOf(path))
      if (!backupFolders.contains(parent)) backupFolders << parent;
  lines << QStringLiteral("mkdir %1 >nul 2>&1").arg(quoted(app + join + QLatin1String(kBackupFolder)));
  for (const QString& folder : backupFolders) lines << QStringLiteral("mkdir %1 >nul 2>&1").arg(kept(folder));
  for (const QString& path : setAside) {
    lines << QStringLiteral("if exist %1 move /Y %1 %2 >nul 2>&1 || goto undo").arg(inApp(path), kept(path));
    lines << QStringLiteral("if exist %1 goto undo").arg(inApp(path));
  }

  // Putting the new files in place; folders they need are made and noted.
  QStringList newFolders;
  for (const QString& path : plan.newFiles)
    for (const QString& parent : parentsOf(path))
      if (!newFolders.contains(parent)) newFolders << parent;
  for (qsizetype i = 0; i < newFolders.size(); ++i)
    lines << QStringLiteral("if not exist %1 (mkdir %2 >nul 2>&1 && set made%3=1 || goto undo)")
                 .arg(inApp(newFolders[i] + u'/'), inApp(newFolders[i]), QString::number(i + 1));
  for (qsizetype i = 0; i < plan.newFiles.size(); ++i) {
    const QString& path = plan.newFiles[i];
    lines << QStringLiteral("move /Y %1 %2 >nul 2>&1 || goto undo").arg(staged(path), inApp(path));
    lines << QStringLiteral("if not exist %1 goto undo").arg(inApp(path));
    lines << QStringLiteral("set placed=%1").arg(i + 1);
  }

  // Done: the new program starts, the old files and the emptied unpacking
  // folder go, and the script removes itself.
  lines << QStringLiteral("if exist %1 del /F /Q %1 >nul 2>&1").arg(log);
  if (!plan.newProgram.isEmpty())
    lines << QStringLiteral("start \"\" /D %1 %2").arg(quoted(app), inApp(plan.newProgram));
  lines << QStringLiteral("goto finish");

  // Undoing, in reverse order.
  lines << QStringLiteral(":undo");
  lines << QStringLiteral("set lost=");
  for (qsizetype i = plan.newFiles.size() - 1; i >= 0; --i) {
    const QString& path = plan.newFiles[i];
    lines << QStringLiteral("if %placed% GEQ %1 (move /Y %2 %3 >nul 2>&1 || set lost=1)")
                 .arg(QString::number(i + 1), inApp(path), staged(path));
  }
  for (qsizetype i = newFolders.size() - 1; i >= 0; --i)
    lines << QStringLiteral("if defined made%1 rmdir %2 >nul 2>&1").arg(QString::number(i + 1), inApp(newFolders[i]));
  for (qsizetype i = setAside.size() - 1; i >= 0; --i) {
    const QString& path = setAside[i];
    lines << QStringLiteral("if exist %1 (move /Y %1 %2 >nul 2>&1 || set lost=1)").arg(kept(path), inApp(path));
  }
  lines << QStringLiteral("if defined lost goto mixed");
  lines << QStringLiteral(
               ">%1 echo 升级到 %2 版没有完成：有文件无法放入程序文件夹（可能正被其他程序使用），已恢复为 %3 版。")
               .arg(log, plan.newVersion, plan.oldVersion);
  if (!plan.oldProgram.isEmpty())
    lines << QStringLiteral("start \"\" /D %1 %2").arg(quoted(app), inApp(plan.oldProgram));
  lines << QStringLiteral("goto finish");

  lines << QStringLiteral(":mixed");
  lines << QStringLiteral(
               ">%1 echo 升级到 %2 版没有完成，且有文件未能恢复：程序文件夹中新旧文件混杂，原来的文件在 %3 "
               "文件夹中。请到网站下载完整的新版本。")
               .arg(log, plan.newVersion, QLatin1String(kBackupFolder));
  lines << QStringLiteral("goto end");

  lines << QStringLiteral(":timeout");
  lines << QStringLiteral(">%1 echo 升级到 %2 版没有进行：等了两分钟，%3 版的程序仍在运行，程序文件夹没有改变。")
               .arg(log, plan.newVersion, plan.oldVersion);

  lines << QStringLiteral(":finish");
  lines << QStringLiteral("rmdir /S /Q %1 >nul 2>&1").arg(quoted(app + join + QLatin1String(kBackupFolder)));
  lines << QStringLiteral("rmdir /S /Q %1 >nul 2>&1").arg(quoted(app + join + QLatin1String(kStagingFolder)));
  lines << QStringLiteral(":end");
  // Ends the script first, then deletes its file (a batch file that deletes
  // itself otherwise complains that it cannot be found).
  lines << QStringLiteral("(goto) 2>nul & del /F /Q \"%~f0\"");
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString UnixShell(const QString& scriptPath, const QString& oldProgramFile, qint64 processId) {
  const auto shellQuoted = [](const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
  };
  QString text = QStringLiteral(
      "#!/bin/sh\n"
      "# Removes the replaced program file once the program has ended, then itself.\n");
  text += QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done\n").arg(processId);
  if (!oldProgramFile.isEmpty()) text += QStringLiteral("rm -f -- ") + shellQuoted(oldProgramFile) + u'\n';
  text += QStringLiteral("rm -f -- ") + shellQuoted(scriptPath) + u'\n';
  return text;
}

QByteArray Encode(const QString& text, int codePage) {
  Platform::CodePageEncoder encoder(codePage);
  if (!encoder.isValid()) throw NimbrelleError(QStringLiteral("系统不支持代码页 %1，无法写出升级脚本").arg(codePage));
  const QByteArray bytes = encoder.encode(text);
  if (encoder.hasError())
    throw NimbrelleError(
        QStringLiteral("程序文件夹的路径中有系统代码页 %1 无法表示的字符，无法写出升级脚本，已拒绝升级").arg(codePage));
  return bytes;
}

}  // namespace UpdateScript
