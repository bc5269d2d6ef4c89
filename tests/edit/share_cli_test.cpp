// nimbrelle-cli add/modify --share, run as a user would, against
// nimbrelle-server on 127.0.0.1.
#include "base/Platform.h"
#include "session/AppStart.h"
#include "session/SettingsFile.h"
#include "store/ZipArchive.h"
#include "support/ShareTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>

using namespace ShareTestSupport;

namespace {

struct CliRun {
  int exitCode = -1;
  QString out, err;
};

// The tool with its own program folder and settings folder.
struct Cli {
  QTemporaryDir appDir, config, files;
  CliRun run(QStringList args) {
    args << QStringLiteral("--app-dir") << appDir.path();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(files.path());
    p.start(QStringLiteral(NIMBRELLE_CLI_PROGRAM), args);
    CliRun r;
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    r.exitCode = p.exitCode();
    // Windows writes a console program's line ends as CR LF.
    r.out = QString::fromUtf8(p.readAllStandardOutput()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    r.err = QString::fromUtf8(p.readAllStandardError()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return r;
  }
  QString customFile() {
    Platform::CodePageDecoder gbk(Platform::kGbk);
    return gbk.decode(TestSupport::ReadFile(appDir.filePath(QStringLiteral("自定义暴雨强度公式.txt"))));
  }
};

const QStringList kFormula{QStringLiteral("add"),   QStringLiteral("测试省"), QStringLiteral("测试市"),
                           QStringLiteral("--a1"),  QStringLiteral("2001"),   QStringLiteral("--c"),
                           QStringLiteral("0.811"), QStringLiteral("--b"),    QStringLiteral("8"),
                           QStringLiteral("--n"),   QStringLiteral("0.711")};

}  // namespace

TEST(ShareCliTest, AddSharesTheNewFormulaWithItsAttachment) {
  SKIP_WITHOUT_SERVER_PROGRAM();
  ServerProcess server;
  ASSERT_TRUE(server.running()) << server.output().toStdString();
  Cli cli;
  TestSupport::WriteFile(cli.files.filePath(QStringLiteral("some.pdf")), "%PDF-1.4");
  const CliRun r =
      cli.run(kFormula + QStringList{QStringLiteral("--share"), QStringLiteral("--memo"), QStringLiteral("你好"),
                                     QStringLiteral("--attach"), QStringLiteral("some.pdf"), QStringLiteral("--attach"),
                                     QStringLiteral("gone.pdf"), QStringLiteral("--server"), server.url()});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, QStringLiteral("50001\n分享成功，谢谢！\n"));
  EXPECT_TRUE(r.err.contains(QStringLiteral("gone.pdf")));  // said, not sent

  const QStringList packages = server.storedPackages();
  ASSERT_EQ(packages.size(), 1);
  EXPECT_TRUE(packages.first().endsWith(QStringLiteral("/share.zip")));  // no contact number set
  ZipArchive archive(packages.first());
  EXPECT_EQ(archive.entries().size(), 2);
  EXPECT_EQ(archive.read(QStringLiteral("some.pdf")), QByteArray("%PDF-1.4"));
  Platform::CodePageDecoder gbk(Platform::kGbk);
  const QString info = gbk.decode(archive.read(QStringLiteral("信息.txt")));
  EXPECT_TRUE(info.startsWith(QStringLiteral("手机=\r\n留言=你好\r\n出处=\r\n")));
  EXPECT_TRUE(info.endsWith(QStringLiteral("50001|测试省|测试市|4369|2001|0.811||8|0.711\r\n")));
}

TEST(ShareCliTest, ModifySharesWithTheContactNumberOfTheSettings) {
  SKIP_WITHOUT_SERVER_PROGRAM();
  ServerProcess server;
  ASSERT_TRUE(server.running());
  Cli cli;
  ASSERT_EQ(cli.run(kFormula).exitCode, 0);
  SettingsFile ini(AppStart::BuildSettingsFilePath(cli.config.path() + u'/'));
  ini.writeString(QStringLiteral("OPTIONS"), QStringLiteral("手机"), QStringLiteral("13900000000"));
  ini.writeString(QStringLiteral("OPTIONS"), QStringLiteral("服务器"), server.url());
  ini.save();
  const CliRun r =
      cli.run({QStringLiteral("modify"), QStringLiteral("50001"), QStringLiteral("--b"), QStringLiteral("9"),
               QStringLiteral("--share"), QStringLiteral("--source"), QStringLiteral("某市标准")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QStringList packages = server.storedPackages();
  ASSERT_EQ(packages.size(), 1);
  EXPECT_TRUE(packages.first().endsWith(QStringLiteral("/13900000000.zip")));
  Platform::CodePageDecoder gbk(Platform::kGbk);
  const QString info = gbk.decode(ZipArchive(packages.first()).read(QStringLiteral("信息.txt")));
  EXPECT_TRUE(info.startsWith(QStringLiteral("手机=13900000000\r\n留言=\r\n出处=某市标准\r\n")));
  EXPECT_TRUE(info.endsWith(QStringLiteral("0.811||8|0.711\r\n50001|测试省|测试市|4369|2001|0.811||9|0.711\r\n")));
}

TEST(ShareCliTest, AFailedShareExitsNonZeroAndKeepsTheFormula) {
  Cli cli;
  const CliRun r = cli.run(kFormula + QStringList{QStringLiteral("--share"), QStringLiteral("--server"),
                                                  QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort())});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, QStringLiteral("50001\n"));
  EXPECT_TRUE(r.err.startsWith(QStringLiteral("出错：无法连接服务器"))) << r.err.toStdString();
  EXPECT_TRUE(cli.customFile().contains(QStringLiteral("50001|测试省|测试市|")));

  // Sharing options without --share are a usage error, before anything is saved.
  const CliRun usage = cli.run(kFormula + QStringList{QStringLiteral("--memo"), QStringLiteral("x")});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_FALSE(cli.customFile().contains(QStringLiteral("50002")));
}
