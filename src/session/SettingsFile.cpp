#include "session/SettingsFile.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"

// Keys and values stay UTF-8 bytes; no wide-character conversion is needed.
#define SI_NO_CONVERSION
// Debian's SimpleIni keeps its template bodies behind this switch.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <climits>
#include <string>

struct SettingsFile::Data {
  CSimpleIniA ini;
  Data() {
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetSpaces(false);  // "key=value", as the profile routines write it
  }
};

namespace {
std::string Utf8(const QString& text) { return text.toStdString(); }
}  // namespace

SettingsFile::SettingsFile(QString path) : path_(std::move(path)), data_(std::make_unique<Data>()) {}
SettingsFile::~SettingsFile() = default;

void SettingsFile::load() {
  data_ = std::make_unique<Data>();
  if (!QFileInfo::exists(path_)) return;
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly))
    throw NimbrelleError(QStringLiteral("无法读取文件“%1”：%2")
                             .arg(QDir::toNativeSeparators(path_), FileErrorText(file, FileAccess::Read)));
  const QByteArray bytes = file.readAll();
  if (data_->ini.LoadData(bytes.constData(), std::size_t(bytes.size())) < 0)
    throw NimbrelleError(QStringLiteral("无法读取文件“%1”").arg(QDir::toNativeSeparators(path_)));
}

void SettingsFile::save() const {
  std::string text;
  if (data_->ini.Save(text, false) < 0)
    throw NimbrelleError(QStringLiteral("无法保存文件“%1”").arg(QDir::toNativeSeparators(path_)));
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QSaveFile file(path_);
  const auto fail = [&](const QString& reason) {
    file.cancelWriting();
    throw NimbrelleError(QStringLiteral("无法保存文件“%1”：%2").arg(QDir::toNativeSeparators(path_), reason));
  };
  if (!file.open(QIODevice::WriteOnly)) fail(FileErrorText(file, FileAccess::Write));
  if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) fail(FileErrorText(file, FileAccess::Write));
  if (!file.commit()) fail(FileErrorText(file, FileAccess::Write));
}

bool SettingsFile::isStored(const QString& section, const QString& key) const {
  const char* value = data_->ini.GetValue(Utf8(section).c_str(), Utf8(key).c_str(), nullptr);
  return value && !QString::fromUtf8(value).trimmed().isEmpty();
}

QString SettingsFile::readString(const QString& section, const QString& key, const QString& fallback) const {
  if (!isStored(section, key)) return fallback;
  return QString::fromUtf8(data_->ini.GetValue(Utf8(section).c_str(), Utf8(key).c_str(), "")).trimmed();
}

bool SettingsFile::ParseInteger(const QString& text, int& value) {
  QString t = text.trimmed();
  bool negative = false;
  if (t.startsWith(u'-') || t.startsWith(u'+')) {
    negative = t.startsWith(u'-');
    t.remove(0, 1);
  }
  int base = 10;
  if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
    base = 16;
    t.remove(0, 2);
  }
  if (t.isEmpty()) return false;
  for (QChar ch : t) {
    const bool digit = ch >= u'0' && ch <= u'9';
    const bool hex = (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
    if (!digit && !(base == 16 && hex)) return false;
  }
  bool ok = false;
  const qlonglong magnitude = t.toLongLong(&ok, base);
  if (!ok) return false;
  const qlonglong signedValue = negative ? -magnitude : magnitude;
  if (signedValue < INT_MIN || signedValue > INT_MAX) return false;
  value = int(signedValue);
  return true;
}

int SettingsFile::readInteger(const QString& section, const QString& key, int fallback) const {
  int value = 0;
  return ParseInteger(readString(section, key), value) ? value : fallback;
}

bool SettingsFile::readBool(const QString& section, const QString& key, bool fallback) const {
  int value = 0;
  return ParseInteger(readString(section, key), value) ? value != 0 : fallback;
}

void SettingsFile::writeString(const QString& section, const QString& key, const QString& value) {
  data_->ini.SetValue(Utf8(section).c_str(), Utf8(key).c_str(), Utf8(value).c_str());
}

void SettingsFile::writeInteger(const QString& section, const QString& key, int value) {
  writeString(section, key, QString::number(value));
}

void SettingsFile::writeBool(const QString& section, const QString& key, bool value) {
  writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
