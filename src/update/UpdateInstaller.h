#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class UpdatePackage;
struct UpdateStatement;

// Puts a downloaded package in place in the program folder. Nothing of the
// running version is touched before the package has passed every check: its
// signed statement (version, size, hash), its paths and its whole manifest
// against the package and the folder.
namespace UpdateInstaller {

struct Request {
  QString appDir;           // the program folder
  QString packagePath;      // the downloaded package
  QByteArray statement;     // its signed statement ("<package>.statement")
  QByteArray publicKey;     // the key the statement must be signed with
  QString offeredVersion;   // the version the version file offered
  QString currentVersion;   // the running program's version
  QStringList oldManifest;  // the files of the running version
  qint64 processId = 0;     // the process the replacement script waits for
};

struct Result {
  QStringList installed;   // manifest lines put in place, "/" between names
  QString newProgramFile;  // full path of the new program file, or empty
  QString scriptPath;      // the replacement script
};

// True for the name of a program file: "nimbrelle-<version>" at the top of
// the folder (Windows: any "*.exe").
bool IsProgramFile(const QString& manifestLine);
// The version a program file's name carries ("nimbrelle-1.22", Windows
// "Nimbrelle Ver1.22.exe"), or empty.
QString ProgramFileVersion(const QString& manifestLine);

// Throws NimbrelleError when the folder cannot be written (an installation
// the system's package manager looks after).
void CheckWritable(const QString& appDir);

// The statement checked: signed with `publicKey`, for `offeredVersion`, newer
// than `currentVersion`. Throws NimbrelleError.
UpdateStatement CheckStatement(const QByteArray& statement, const QByteArray& publicKey, const QString& offeredVersion,
                               const QString& currentVersion);

// The package checked: statement, size and hash, paths, the manifest against
// the package and the program folder. Throws NimbrelleError.
UpdatePackage Verify(const Request& request);

// Verifies, unpacks into "update" of the program folder, moves the new files
// into place, removes the files of the old version the new one no longer
// has (the old program file is left to the script) and writes the script.
// `step` is called after unpacking, after installing and after the script
// (the progress bar's three steps). Throws NimbrelleError; after the first
// file has been replaced its message names the files already replaced.
Result Install(const Request& request, const std::function<void(int step)>& step = {});

// The replacement script: waits until process `processId` has ended, removes
// `oldProgramFile` (when not empty) and then itself. Returns its path. It is
// created anew, owner-only (whatever stood at its name is removed first, a
// link included, and never written through).
QString WriteScript(const QString& appDir, const QString& oldProgramFile, qint64 processId);
// "update.sh" (Windows: "update.bat").
QString ScriptName();
}  // namespace UpdateInstaller
