#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The version file the maker's server answers at the check address:
// "<version>|<package address>|<what is new>…@@@@", pieces separated by "|"
// and CR LF, everything after the first "@@@@" ignored.
struct UpdateVersionInfo {
  QString version;      // piece 1, blanks removed
  QString packageUrl;   // piece 2, blanks removed (ini_DownZipURL)
  QStringList whatNew;  // pieces 3…, unchanged

  // The pieces joined by CR LF, with one after the last, as the update dialog shows them.
  QString whatNewText() const;
};

namespace UpdateVersion {
// The path of the version file on the maker's server.
inline constexpr char kCheckPath[] = "/zb_users/upload/nimbrelle/update.php";
// The check address for a server setting (scheme and host).
QString CheckUrl(const QString& server);

// Reads a reply body (UTF-8). Throws NimbrelleError when it has no "@@@@" or
// fewer than two pieces.
UpdateVersionInfo ParseVersionFile(const QByteArray& body);

// Compares two version numbers written as decimals with a period ("1.3",
// "1.21"), exactly and whatever the user's locale: negative, zero or
// positive as a < b, a == b, a > b. Throws NimbrelleError naming the text
// when either is not such a number.
int Compare(const QString& a, const QString& b);
bool IsNewer(const QString& latest, const QString& current);
}  // namespace UpdateVersion
