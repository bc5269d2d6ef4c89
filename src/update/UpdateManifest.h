#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The manifest of a version ("update.ini", and the program's own as resource
// ":/UpdateINI"): one path per line, relative to the program folder, "\"
// between folder names; GBK unless the text starts with a byte-order mark.
namespace UpdateManifest {
inline constexpr char kFileName[] = "update.ini";

// The lines, blanks around each removed, blank lines passed over.
QStringList Read(const QByteArray& bytes);
// The manifest of the running version.
QStringList Embedded();
// GBK text, lines ended by CR LF, no break after the last line.
QByteArray Write(const QStringList& lines);

// A manifest line or zip entry name as a path inside the program folder:
// "/" between names, no empty, "." or ".." names, no drive letter, no
// leading separator, no control characters. Both "\" and "/" separate.
// Throws NimbrelleError naming the path when it would leave the folder.
QString ConfinedPath(const QString& path);
}  // namespace UpdateManifest
