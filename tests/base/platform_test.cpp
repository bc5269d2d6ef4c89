// The platform helpers, on Linux and (built for Windows) under Wine: the
// code pages the program's files are written in, the user's folders, and
// starting a script.
#include "base/Platform.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

namespace {

// GBK and GB18030 are read and written on every platform; on Windows Qt
// has no converter for them of its own.
TEST(CodePages, GbkAndGb18030ReadAndWriteOnEveryPlatform) {
  ASSERT_TRUE(Platform::HasCodePage(Platform::kGbk));
  ASSERT_TRUE(Platform::HasCodePage(Platform::kGb18030));
  const QByteArray gbk("\xB1\xA9\xD3\xEA\xC7\xBF\xB6\xC8|P=2", 12);
  const QString text = QStringLiteral("暴雨强度|P=2");

  Platform::CodePageDecoder decoder(Platform::kGbk);
  EXPECT_EQ(decoder.decode(gbk), text);
  EXPECT_FALSE(decoder.hasError());
  Platform::CodePageEncoder encoder(Platform::kGbk);
  EXPECT_EQ(encoder.encode(text), gbk);
  EXPECT_FALSE(encoder.hasError());

  // Bytes that are not GBK, and a character GBK lacks, are errors, never a
  // silent "?".
  Platform::CodePageDecoder bad(Platform::kGbk);
  const QString read = bad.decode(QByteArray("\xB1\xA9\x81\x20", 4));  // a lead byte without its trail
  EXPECT_TRUE(bad.hasError());
  EXPECT_TRUE(read.startsWith(QStringLiteral("暴"))) << read.toStdString();
  Platform::CodePageEncoder lacking(Platform::kGbk);
  lacking.encode(QStringLiteral("雨\U0001F600"));
  EXPECT_TRUE(lacking.hasError());

  // GB18030 holds every character.
  Platform::CodePageEncoder whole(Platform::kGb18030);
  EXPECT_EQ(whole.encode(QStringLiteral("\U0001F600")), QByteArray("\x94\x39\xFC\x36", 4));
  EXPECT_FALSE(whole.hasError());
  Platform::CodePageDecoder wholeBack(Platform::kGb18030);
  EXPECT_EQ(wholeBack.decode(QByteArray("\x94\x39\xFC\x36", 4)), QStringLiteral("\U0001F600"));

  // An empty text and an unknown code page.
  EXPECT_TRUE(Platform::CodePageEncoder(Platform::kGbk).encode(QString()).isEmpty());
  Platform::CodePageEncoder unknown(1);
  unknown.encode(QStringLiteral("x"));
  EXPECT_TRUE(unknown.hasError());
}

TEST(UserFolders, SettingsAndUserDataFollowThePlatform) {
  const QString roaming = Platform::RoamingAppDataDir();
  EXPECT_TRUE(QDir::isAbsolutePath(roaming));
  EXPECT_TRUE(roaming.endsWith(u'/'));
  if (Platform::kWindows) {
    // %APPDATA%: the settings and, for a program folder that cannot be
    // written, the custom formula file live there.
    const QString appData = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
    if (!appData.isEmpty()) EXPECT_EQ(QDir::cleanPath(roaming), QDir::cleanPath(appData));
    EXPECT_EQ(Platform::UserDataDir(), roaming);
    EXPECT_TRUE(QFileInfo::exists(Platform::SystemProgramDir() + QStringLiteral("cmd.exe")));
  } else {
    QTemporaryDir data;
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    EXPECT_EQ(Platform::UserDataDir(), data.path() + u'/');
    qputenv("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(Platform::UserDataDir(), QDir::homePath() + QStringLiteral("/.local/share/"));
    if (old.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", old);
    EXPECT_TRUE(Platform::SystemProgramDir().isEmpty());
  }
}

// A script in a folder with blanks (and Chinese where the code page holds
// it) runs on its own and can remove itself.
TEST(Scripts, StartInTheirOwnProcessWithoutAWindow) {
  QTemporaryDir dir;
  const bool chinese = !Platform::kWindows || Platform::AnsiCodePage() == Platform::kGbk;
  const QString folder = dir.path() + (chinese ? QStringLiteral("/程序 目录") : QStringLiteral("/program folder"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString marker = folder + QStringLiteral("/ran.txt");
  QString script;
  QByteArray text;
  if (Platform::kWindows) {
    script = folder + QStringLiteral("/test script.bat");
    Platform::CodePageEncoder ansi(Platform::AnsiCodePage());
    text = "@echo off\r\necho ran>\"" + ansi.encode(QDir::toNativeSeparators(marker)) + "\"\r\n" +
           "(goto) 2>nul & del /F /Q \"%~f0\"\r\n";
  } else {
    script = folder + QStringLiteral("/test script.sh");
    text = "echo ran > '" + marker.toUtf8() + "'\nrm -f -- \"$0\"\n";
  }
  QFile file(script);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  file.close();
  ASSERT_TRUE(Platform::StartScript(script));
  QElapsedTimer clock;
  clock.start();
  while ((!QFileInfo::exists(marker) || QFileInfo::exists(script)) && clock.elapsed() < 20000) QThread::msleep(50);
  EXPECT_TRUE(QFileInfo::exists(marker));
  EXPECT_FALSE(QFileInfo::exists(script));
}

}  // namespace
