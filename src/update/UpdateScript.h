#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The replacement scripts an update leaves behind, as text. Writing them out
// and starting them is UpdateInstaller's part; these functions only make
// the text, so that every line can be checked.
namespace UpdateScript {

// The folders the update works in, inside the program folder: the new
// files are unpacked into the first, the files they replace wait in the
// second until every new file is in place.
inline constexpr char kStagingFolder[] = "update";
inline constexpr char kBackupFolder[] = "update.old";
// Where the Windows script tells how an update it could not finish ended.
inline constexpr char kLogName[] = "update.log";
// Tries of about a second each for the program to end (two minutes).
inline constexpr int kWaitTries = 120;

// What the Windows script does once the program has ended.
struct Plan {
  QString appDir;      // the program folder
  QString oldVersion;  // for the texts of the log
  QString newVersion;
  QStringList newFiles;      // staged in "update", "/" between names, put in place in this order
  QStringList removedFiles;  // of the old version, not in the new one (the old program file among them)
  QString newProgram;        // started once everything is in place; empty: nothing is started
  QString oldProgram;        // started again when the update is undone; empty: nothing is started
  qint64 processId = 0;      // the program whose end is awaited
  QString processFile;       // its program file, which must be free before anything moves
};

// "update.bat": waits (bounded) until process `processId` has ended and its
// program file is no longer in use; moves every file to be replaced or
// removed into "update.old" and every new file from "update" into place;
// on any failure moves everything back in reverse order; then starts the
// new program (or the old one again), removes the two folders and itself.
// Only when it cannot finish does it leave "update.log". Every path is
// quoted, "%" doubled, and a path with characters a batch file cannot carry
// inside quotes (", control characters, the wildcards * ?, < > |) is
// refused with NimbrelleError. System programs are called by their full path
// in `systemDir`; `codePage` is the one the text will be written in (the
// script switches the console to it first). Lines end with CR LF.
QString WindowsBatch(const Plan& plan, const QString& systemDir, int codePage);

// "update.sh": waits until process `processId` has ended, removes
// `oldProgramFile` (when not empty) and then itself.
QString UnixShell(const QString& scriptPath, const QString& oldProgramFile, qint64 processId);

// `text` in `codePage`. Throws NimbrelleError when a character of it cannot
// be written there (a folder name outside the system's code page).
QByteArray Encode(const QString& text, int codePage);

}  // namespace UpdateScript
