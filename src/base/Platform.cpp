#include "base/Platform.h"

#include "base/NimbrelleError.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <vector>
#ifdef Q_OS_WIN
#include <shlobj.h>
#include <windows.h>
#endif

namespace Platform {

QString WithTrailingSeparator(const QString& dir) {
  if (dir.endsWith(u'/') || dir.endsWith(u'\\')) return dir;
  return dir + u'/';
}

namespace {
// An absolute folder from the environment, or empty.
QString folderFromEnvironment(const char* name) {
  const QString value = qEnvironmentVariable(name);
  if (value.isEmpty() || !QDir::isAbsolutePath(value)) return QString();
  return WithTrailingSeparator(QDir::fromNativeSeparators(value));
}
}  // namespace

QString RoamingAppDataDir() {
#ifdef Q_OS_WIN
  wchar_t path[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)) && path[0] != 0)
    return WithTrailingSeparator(QDir::fromNativeSeparators(QString::fromWCharArray(path)));
  const QString appData = folderFromEnvironment("APPDATA");
  if (!appData.isEmpty()) return appData;
  return WithTrailingSeparator(QDir::homePath() + QStringLiteral("/AppData/Roaming"));
#else
  const QString xdg = folderFromEnvironment("XDG_CONFIG_HOME");
  if (!xdg.isEmpty()) return xdg;
  return WithTrailingSeparator(QDir::homePath() + QStringLiteral("/.config"));
#endif
}

QString UserDataDir() {
#ifdef Q_OS_WIN
  return RoamingAppDataDir();
#else
  const QString xdg = folderFromEnvironment("XDG_DATA_HOME");
  if (!xdg.isEmpty()) return xdg;
  return WithTrailingSeparator(QDir::homePath() + QStringLiteral("/.local/share"));
#endif
}

QString ProgramDir() { return WithTrailingSeparator(QCoreApplication::applicationDirPath()); }

QString ProgramFile() { return QCoreApplication::applicationFilePath(); }

QString CreateTempFile(const QString& prefix) {
  QTemporaryFile file(QDir::tempPath() + u'/' + prefix + QStringLiteral("XXXXXX.tmp"));
  file.setAutoRemove(false);
  if (!file.open())
    throw NimbrelleError(
        QStringLiteral("无法在临时文件夹“%1”中建立文件").arg(QDir::toNativeSeparators(QDir::tempPath())));
  return file.fileName();
}

int AnsiCodePage() {
#ifdef Q_OS_WIN
  return int(GetACP());
#else
  return kUtf8;
#endif
}

#ifndef Q_OS_WIN
namespace {
const char* codecName(int codePage) {
  switch (codePage) {
    case kGbk: return "GBK";
    case kGb18030: return "GB18030";
    default: return nullptr;
  }
}
}  // namespace
#endif

bool HasCodePage(int codePage) {
  if (codePage == kUtf8) return true;
#ifdef Q_OS_WIN
  return codePage > 0 && IsValidCodePage(UINT(codePage));
#else
  const char* name = codecName(codePage);
  return name && QStringDecoder(name).isValid();
#endif
}

QString CodePageDecoder::decode(QByteArrayView bytes) {
  if (codePage_ == kUtf8) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    error_ = error_ || utf8.hasError();
    return text;
  }
  if (!isValid()) {
    error_ = true;
    return QString();
  }
  if (bytes.isEmpty()) return QString();
#ifdef Q_OS_WIN
  const UINT page = UINT(codePage_);
  const int size = int(bytes.size());
  int length = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  DWORD flags = MB_ERR_INVALID_CHARS;
  if (length == 0) {
    // Not valid in this code page: read it the lenient way, marked as an error.
    error_ = true;
    flags = 0;
    length = MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
  }
  std::vector<wchar_t> wide(size_t(length > 0 ? length : 0));
  if (length > 0) MultiByteToWideChar(page, flags, bytes.data(), size, wide.data(), length);
  return QString::fromWCharArray(wide.data(), qsizetype(wide.size()));
#else
  QStringDecoder decoder(codecName(codePage_), QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  error_ = error_ || decoder.hasError();
  return text;
#endif
}

QByteArray CodePageEncoder::encode(QStringView text) {
  if (codePage_ == kUtf8) {
    QStringEncoder utf8(QStringEncoder::Utf8);
    const QByteArray bytes = utf8.encode(text);
    error_ = error_ || utf8.hasError();
    return bytes;
  }
  if (!isValid()) {
    error_ = true;
    return QByteArray();
  }
  if (text.isEmpty()) return QByteArray();
#ifdef Q_OS_WIN
  const UINT page = UINT(codePage_);
  const std::wstring wide = text.toString().toStdWString();
  const int size = int(wide.size());
  // GB18030 holds every character; the other code pages report the ones they
  // lack through the default character, and never write a look-alike.
  const bool complete = codePage_ == kGb18030;
  const DWORD flags = complete ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* used = complete ? nullptr : &usedDefault;
  const int length = WideCharToMultiByte(page, flags, wide.data(), size, nullptr, 0, nullptr, used);
  if (length <= 0) {
    error_ = true;
    return QByteArray();
  }
  QByteArray bytes(length, Qt::Uninitialized);
  WideCharToMultiByte(page, flags, wide.data(), size, bytes.data(), length, nullptr, used);
  if (usedDefault) error_ = true;
  return bytes;
#else
  QStringEncoder encoder(codecName(codePage_));
  const QByteArray bytes = encoder.encode(text);
  error_ = error_ || encoder.hasError();
  return bytes;
#endif
}

QString SystemProgramDir() {
#ifdef Q_OS_WIN
  wchar_t path[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return QString();
  return WithTrailingSeparator(QDir::fromNativeSeparators(QString::fromWCharArray(path, int(length))));
#else
  return QString();
#endif
}

bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingDir) {
  return QProcess::startDetached(program, arguments, workingDir);
}

bool StartScript(const QString& path) {
#ifdef Q_OS_WIN
  const QString system = SystemProgramDir();
  if (system.isEmpty()) return false;
  QProcess script;
  script.setProgram(QDir::toNativeSeparators(system + QStringLiteral("cmd.exe")));
  // /d: no AutoRun commands of the registry; /s with the outer quotes: the
  // path is taken as it stands, blanks and all.
  script.setNativeArguments(QStringLiteral("/d /s /c \"\"%1\"\"").arg(QDir::toNativeSeparators(path)));
  script.setWorkingDirectory(system);
  script.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
    arguments->flags |= CREATE_NO_WINDOW;  // a console of its own, never shown
  });
  return script.startDetached();
#else
  return QProcess::startDetached(QStringLiteral("/bin/sh"), {path}, QDir::rootPath());
#endif
}

}  // namespace Platform
