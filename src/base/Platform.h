#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// What differs between the platforms the program runs on; the only place
// that asks which one it is. Folders returned here end with a separator.
namespace Platform {

#ifdef Q_OS_WIN
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// The user's roaming application-data folder: on Windows the known folder
// (%APPDATA%), elsewhere the XDG config folder ($XDG_CONFIG_HOME, else
// ~/.config).
QString RoamingAppDataDir();
// The folder for the user's own data: on Windows the roaming folder again
// (beside the settings), elsewhere the XDG data folder ($XDG_DATA_HOME,
// else ~/.local/share).
QString UserDataDir();
// The folder of the running program, and its full path.
QString ProgramDir();
QString ProgramFile();
// A new, empty, uniquely named file in the temporary folder whose name starts
// with `prefix`. Throws NimbrelleError when none can be made.
QString CreateTempFile(const QString& prefix);
// Ends a folder path with a separator.
QString WithTrailingSeparator(const QString& dir);

// Text in a code page by its Windows number. Qt's own converters know GBK and
// GB18030 only through ICU, which the Windows build of Qt lacks; there the
// system's converters serve.
inline constexpr int kGbk = 936;
inline constexpr int kGb18030 = 54936;
inline constexpr int kUtf8 = 65001;

// The system's ANSI code page (GetACP on Windows; UTF-8 elsewhere).
int AnsiCodePage();
// Whether texts in `codePage` can be read and written here.
bool HasCodePage(int codePage);

// Reads bytes in one code page, with no state carried from call to call.
// Bytes that are not valid in it become replacement characters and set
// hasError().
class CodePageDecoder {
 public:
  explicit CodePageDecoder(int codePage) : codePage_(codePage) {}
  bool isValid() const { return HasCodePage(codePage_); }
  QString decode(QByteArrayView bytes);
  bool hasError() const { return error_; }

 private:
  int codePage_;
  bool error_ = false;
};

// Writes text in one code page. A character the code page cannot hold sets
// hasError() (it is never silently written as "?" or as a look-alike).
class CodePageEncoder {
 public:
  explicit CodePageEncoder(int codePage) : codePage_(codePage) {}
  bool isValid() const { return HasCodePage(codePage_); }
  QByteArray encode(QStringView text);
  bool hasError() const { return error_; }

 private:
  int codePage_;
  bool error_ = false;
};

// The folder of the system's own programs (Windows: System32, found by the
// system, not through PATH); empty elsewhere. Scripts name the programs they
// run by full path from here, so that nothing of the same name in the
// program folder or on PATH is run in their place.
QString SystemProgramDir();

// Starts `program` on its own, with `workingDir` as its folder; false when it
// could not be started.
bool StartProgram(const QString& program, const QStringList& arguments = {}, const QString& workingDir = {});
// Runs the script at `path` on its own, without a window: on Windows a batch
// file through the system's cmd.exe with its console hidden, elsewhere a
// shell script through /bin/sh. False when it could not be started.
bool StartScript(const QString& path);

}  // namespace Platform
