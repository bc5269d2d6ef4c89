/*
 * Finds the manual or vets a web address, then passes the URL to the caller's opener; the boolean
 * results say whether something was handed over, not whether it opened.
 */
#include "update/HelpLinks.h"

#include <QDesktopServices>
#include <QDir>
#include <QRegularExpression>

namespace HelpLinks {

Opener DesktopOpener() {
  return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QString FindUserManual(const QString& appDir) {
  // Anchored as a whole, so a name with anything before "软件说明书" does not match; static, so the
  // pattern is compiled once.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QRegularExpression::wildcardToRegularExpression(
          QStringLiteral("软件说明书*.pdf"), QRegularExpression::UnanchoredWildcardConversion)),
      QRegularExpression::CaseInsensitiveOption);
  const QDir dir(appDir);
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString& name : names) {
    if (pattern.match(name).hasMatch()) return dir.absoluteFilePath(name);
  }
  return QString();
}

bool OpenUserManual(const QString& appDir, const Opener& open) {
  const QString manual = FindUserManual(appDir);
  if (manual.isEmpty()) return false;
  open(QUrl::fromLocalFile(manual));  // a desktop without a PDF reader is not reported
  return true;
}

QUrl WebUrl(const QString& address) {
  // A bare host name without a scheme parses as a path: host() is then empty and the address is
  // refused.
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return QUrl();
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return QUrl();
  return url;
}

bool OpenWebAddress(const QString& address, const Opener& open) {
  const QUrl url = WebUrl(address);
  if (!url.isValid()) return false;
  open(url);
  return true;
}

}  // namespace HelpLinks
