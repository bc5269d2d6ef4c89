#include "session/AppOptions.h"

#include "BuildConfig.h"
#include "base/NimbrelleError.h"
#include "session/SettingsFile.h"

namespace {
const QString kOptions = QStringLiteral("OPTIONS");

QString WithoutTrailingSlash(QString address) {
  while (address.endsWith(QLatin1Char('/'))) address.chop(1);
  return address;
}
}  // namespace

AppOptions AppOptions::Defaults() {
  AppOptions o;
  o.Server = WithoutTrailingSlash(QString::fromUtf8(NIMBRELLE_SERVER_URL_UTF8));
  o.WebAddress = QString::fromUtf8(NIMBRELLE_WEB_URL_UTF8);
  o.GroupAddress = QString::fromUtf8(NIMBRELLE_GROUP_URL_UTF8);
  return o;
}

AppOptions AppOptions::Load(const QString& settingsFilePath) {
  AppOptions o = Defaults();
  SettingsFile ini(settingsFilePath);
  try {
    ini.load();
  } catch (const NimbrelleError&) {
    return o;  // the defaults serve; the last state reports an unreadable file
  }
  o.Server = WithoutTrailingSlash(ini.readString(kOptions, QStringLiteral("服务器"), o.Server));
  o.ContactPhone = ini.readString(kOptions, QStringLiteral("手机"), o.ContactPhone);
  o.WebAddress = ini.readString(kOptions, QStringLiteral("网址"), o.WebAddress);
  o.GroupAddress = ini.readString(kOptions, QStringLiteral("QQ群"), o.GroupAddress);
  return o;
}
