#pragma once
#include "base/Platform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <system_error>

class UpdatePackage;
struct UpdateStatement;

// Puts a downloaded package in place in the program folder. Nothing of the
// running version is touched before the package has passed every check: its
// signed statement (version, size, hash), its paths and its whole manifest
// against the package and the folder. Then the files move as one: the
// folder ends up holding the old version or the new one, never a mix.
namespace UpdateInstaller {

// The replacement script's name: "update.bat" for the Windows script,
// "update.sh" elsewhere.
QString ScriptName(bool batch = Platform::kWindows);

struct Request {
  QString appDir;           // the program folder
  QString packagePath;      // the downloaded package
  QByteArray statement;     // its signed statement ("<package>.statement")
  QByteArray publicKey;     // the key the statement must be signed with
  QString offeredVersion;   // the version the version file offered
  QString currentVersion;   // the running program's version
  QStringList oldManifest;  // the files of the running version
  qint64 processId = 0;     // the process the replacement script waits for
  QString processFile;      // that process's program file (Windows: free before anything moves)
  // Whether the new program is started once the files are in place (and, on
  // Windows, the old one again when the update is undone).
  bool startProgram = true;

  // Where the files are moved: by this program at once where a running
  // program's files can be replaced (not Windows), or by the replacement
  // script once the program has ended (Windows, where they are in use).
  bool moveByScript = Platform::kWindows;
  // The Windows script's code page and the folder of the system programs it
  // calls; 0 and empty: the system's.
  int scriptCodePage = 0;
  QString scriptSystemDir;
  // How one file or folder is moved; empty: the system's rename. (Tests make
  // it fail.)
  std::function<std::error_code(const QString& from, const QString& to)> move;
};

struct Result {
  QStringList installed;       // manifest lines put in place (by the script: to be put), "/" between names
  QString newProgramFile;      // full path of the new program file, or empty
  QString scriptPath;          // the replacement script
  bool movedByScript = false;  // the files wait in "update" for the script
  bool startProgram = true;    // the new program is to be started
};

// True for the name of a program file: "nimbrelle-<version>" at the top of
// the folder (Windows: any "*.exe").
bool IsProgramFile(const QString& manifestLine, bool windows = Platform::kWindows);
// The version a program file's name carries ("nimbrelle-1.22", Windows
// "Nimbrelle Ver1.22.exe"), or empty.
QString ProgramFileVersion(const QString& manifestLine, bool windows = Platform::kWindows);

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

// Verifies and unpacks into "update" of the program folder. Then, unless the
// script does it: sets every file to be replaced or removed aside into
// "update.old", moves every new file into place, and only when all moves
// have succeeded removes what was set aside (the running program file is
// left to the script). A move that fails puts everything back and throws
// NimbrelleError saying that the old version is whole again, or, when even
// that failed, which files are mixed and where the old ones wait. Then it
// writes the script. `step` is called after unpacking, after installing and
// after the script (the progress bar's three steps).
Result Install(const Request& request, const std::function<void(int step)>& step = {});

// Starts what an installation leaves to do once the program ends: the new
// program (when it is in place and to be started) and the script. Throws
// NimbrelleError when the script cannot be started; on Windows nothing has
// moved then.
void Launch(const Result& result);

// Writes `bytes` as the script `name` of `appDir`, created anew, owner-only
// (whatever stood at its name is removed first, a link included, and never
// written through). Returns its path. Throws NimbrelleError.
QString WriteScript(const QString& appDir, const QByteArray& bytes, const QString& name);
// The Unix replacement script "update.sh": waits until process `processId`
// has ended, removes `oldProgramFile` (when not empty) and then itself.
QString WriteScript(const QString& appDir, const QString& oldProgramFile, qint64 processId);
}  // namespace UpdateInstaller
