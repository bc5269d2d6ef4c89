#pragma once
#include <QString>

// The maker's addresses and the user's contact details, from section
// "OPTIONS" of the settings file. Each falls back to the value the build was
// configured with when the file has none, so that no address is written into
// the program's source.
struct AppOptions {
  QString Server;        // "服务器": scheme and host of the maker's server, no trailing "/"
  QString ContactPhone;  // "手机": sent with a shared formula; empty by default
  QString WebAddress;    // "网址": the maker's web address shown in the about box
  QString GroupAddress;  // "QQ群": the discussion group's join page; empty disables the menu item

  // Reads the settings file at `settingsFilePath`; a missing or unreadable
  // file gives the build's defaults.
  static AppOptions Load(const QString& settingsFilePath);
  static AppOptions Defaults();
};
