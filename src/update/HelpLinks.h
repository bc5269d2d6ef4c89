#pragma once
#include <QString>
#include <QUrl>
#include <functional>

// The documents and addresses of the help menu: the user manual beside the
// program, the maker's web address and the discussion group. Opening is
// handed to an opener so that tests see what would open; the program's opener
// asks the desktop to open it with the user's default program.
namespace HelpLinks {

// Opens a file or web address; false when the desktop could not.
using Opener = std::function<bool(const QUrl&)>;
Opener DesktopOpener();

// The first file of `appDir` (that folder only) whose name matches
// "软件说明书*.pdf", letter case ignored, in name order; empty when none.
QString FindUserManual(const QString& appDir);

// Hands the manual to `open`; nothing happens when there is none. Returns
// whether a manual was handed over.
bool OpenUserManual(const QString& appDir, const Opener& open);

// A web address from the settings as a URL to open, or an invalid URL when it
// is not an absolute http or https address: the settings file is plain text
// that anything can write, and a file path or another scheme would have the
// desktop run whatever it names.
QUrl WebUrl(const QString& address);

// Hands a web address to `open`; false (nothing opened) when WebUrl refuses it.
bool OpenWebAddress(const QString& address, const Opener& open);

}  // namespace HelpLinks
