#pragma once
#include <QString>
#include <memory>

// The settings file: an INI file in UTF-8 of bracketed sections and
// "key=value" lines. Keys are used as they are (Chinese keys included);
// sections and keys this program does not know are kept when it saves.
class SettingsFile {
 public:
  explicit SettingsFile(QString path);
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  // Reads the file; a missing file reads as empty. Throws NimbrelleError when
  // the file exists but cannot be read.
  void load();
  // Writes the whole file through a temporary file beside it, creating its
  // folder when missing, so that a failed save leaves the old file. Throws
  // NimbrelleError with the system's message.
  void save() const;

  // A value counts as stored when it is not blank.
  bool isStored(const QString& section, const QString& key) const;
  // The value as written (surrounding blanks removed), or `fallback` when
  // nothing is stored.
  QString readString(const QString& section, const QString& key, const QString& fallback = QString()) const;
  // Decimal digits (optional sign) or "0x" and hexadecimal digits; anything
  // else gives `fallback`.
  int readInteger(const QString& section, const QString& key, int fallback) const;
  // A whole number: 0 is false, any other true; anything else `fallback`.
  bool readBool(const QString& section, const QString& key, bool fallback) const;

  void writeString(const QString& section, const QString& key, const QString& value);
  void writeInteger(const QString& section, const QString& key, int value);
  void writeBool(const QString& section, const QString& key, bool value);  // 1 or 0

  const QString& path() const { return path_; }

  // Integer text rule of readInteger, for callers that read elsewhere.
  static bool ParseInteger(const QString& text, int& value);

 private:
  struct Data;
  QString path_;
  std::unique_ptr<Data> data_;
};
