#pragma once
#include <QString>

// The working paths fixed when the main window is created. Folders end with
// a separator.
struct AppPaths {
  QString AppDir;
  QString SettingsFilePath;
  QString CustomFormulaFilePath;
  QString DatabaseFilePath;
};

namespace AppStart {
// "<appData>quillot/Nimbrelle/options.ini" with exactly one separator after
// the application-data folder.
QString BuildSettingsFilePath(const QString& appDataDir);
// Creates the settings folder with its parents when it is missing.
void CreateSettingsFolder(const QString& settingsFilePath);
QString CustomFormulaFilePath(const QString& appDir);
// The user's own data folder, "quillot/Nimbrelle/" in Platform::UserDataDir()
// (on Windows the folder of the settings, %APPDATA%\quillot\Nimbrelle\),
// for what cannot be kept beside the program.
QString UserDataDir();
// Whether a file can be created in `dir` (tried, not guessed from the
// permission bits, which mislead on Windows and for read-only mounts).
bool FolderWritable(const QString& dir);
// Where the custom formula file of a program in `appDir` lives: beside the
// program when its folder is writable (a portable copy), else in
// `userDataDir` (a system install), which is then created. The window and
// nimbrelle-cli both follow this rule.
QString ChooseCustomFormulaFilePath(const QString& appDir, const QString& userDataDir = UserDataDir());
// When "res" is missing in the program folder: create it, copy update/res
// into it and remove the update folder. Failures are silent and stop the
// remaining steps.
void SeedAreaPictureFolder(const QString& appDir);
// A new temporary file "tmp…" holding a byte-for-byte copy of the embedded
// database. Throws NimbrelleError when it cannot be written.
QString WriteWorkingDatabase();
// The embedded database, as it travels in the program.
QByteArray EmbeddedDatabase();
// What the password line of the connection carries for the embedded
// database: its raw key (x'…'), derived from the build's password and the
// database's salt when the database was built, so that opening it skips the
// key derivation. A password opens it too; this is only faster.
QString DatabasePassword();

// Paths for a program in `appDir` and a user whose roaming data are in
// `appDataDir`; creates the settings folder and seeds the picture folder.
// The working database is not written here.
AppPaths PreparePaths(const QString& appDir, const QString& appDataDir);
}  // namespace AppStart
