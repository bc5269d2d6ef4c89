#pragma once
#include <QString>

// What differs between the platforms the program runs on. Folders returned
// here end with a separator.
namespace Platform {
// The user's roaming application-data folder: %APPDATA% on Windows, the XDG
// config folder ($XDG_CONFIG_HOME, else ~/.config) elsewhere.
QString RoamingAppDataDir();
// The folder of the running program.
QString ProgramDir();
// A new, empty, uniquely named file in the temporary folder whose name starts
// with `prefix`. Throws NimbrelleError when none can be made.
QString CreateTempFile(const QString& prefix);
// Ends a folder path with a separator.
QString WithTrailingSeparator(const QString& dir);
}  // namespace Platform
