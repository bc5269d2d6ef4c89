// The whole update as a maker and a user do it: a program folder of this
// build, a 1.22 published with nimbrelle-release on nimbrelle-server
// (127.0.0.1, a free port), and nimbrelle-cli updating the folder.
#include "UpdateTestSupport.h"
#include "support/ShareTestSupport.h"
#include "support/TestSupport.h"
#include "update/UpdateManifest.h"
#include "update/UpdateStatement.h"
#include "update/UpdateVersion.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace UpdateTest;

namespace {

struct Outcome {
  int exitCode = -1;
  QString out;
  QString err;
};

Outcome run(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, arguments);
  Outcome r;
  // The maker's tool packs and signs the whole program folder: minutes on a
  // loaded machine.
  if (!p.waitForFinished(180000)) {
    p.kill();
    p.waitForFinished();
    r.err = QStringLiteral("did not finish");
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

void copyFile(const QString& from, const QString& to) {
  QDir().mkpath(QFileInfo(to).absolutePath());
  QFile::remove(to);
  QFile::copy(from, to);
}

// A portable program folder of this build: what `cmake --install` puts there,
// completed from the build tree where the install rules do not reach yet.
QString installThisBuild(const QString& prefix) {
  run(QStringLiteral(NIMBRELLE_CMAKE),
      {QStringLiteral("--install"), QStringLiteral(NIMBRELLE_BUILD_DIR), QStringLiteral("--prefix"), prefix});
  const QString built = QStringLiteral(NIMBRELLE_BUILD_DIR) + QStringLiteral("/src/");
  const QStringList manifest = UpdateManifest::Read(Read(built + QStringLiteral("update.ini")));
  if (manifest.isEmpty()) {
    ADD_FAILURE() << "the build has no update.ini";
    return QString();
  }
  if (!QFileInfo::exists(prefix + u'/' + manifest.first()))
    copyFile(built + QStringLiteral("nimbrelle-cli"), prefix + u'/' + manifest.first());  // stands for the program
  for (const QString& line : manifest) {
    const QString path = UpdateManifest::ConfinedPath(line);
    if (!QFileInfo::exists(prefix + u'/' + path) && QFileInfo::exists(built + path))
      copyFile(built + path, prefix + u'/' + path);
  }
  if (!QFileInfo::exists(prefix + QStringLiteral("/res/北京.png")))
    Write(prefix + QStringLiteral("/res/北京.png"), "picture of 1.21");
  return manifest.first();
}

struct Published {
  ShareTestSupport::ServerProcess server;
  QTemporaryDir work;
  QString app = work.path() + QStringLiteral("/程序 目录 'a'");
  QString oldProgram;
  QString publicKey;
  QString package;
  bool ready = false;  // the old version installed and the new one published

  Published() {
    oldProgram = installThisBuild(app);
    // The maker's 1.22: this version's files with a new program file and new pictures.
    const QString tree = work.path() + QStringLiteral("/tree");
    const QString keys = work.path() + QStringLiteral("/keys");
    QDirIterator it(app, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QString relative = QDir(app).relativeFilePath(path);
      if (relative == oldProgram) continue;
      if (relative.startsWith(QStringLiteral("res/")))
        Write(tree + u'/' + relative, "picture of 1.22: " + relative.toUtf8());
      else
        copyFile(path, tree + u'/' + relative);
    }
    Write(tree + QStringLiteral("/nimbrelle-1.22"), "#!/bin/sh\necho 1.22\n");
    QFile::setPermissions(tree + QStringLiteral("/nimbrelle-1.22"),
                          QFile::permissions(tree + QStringLiteral("/nimbrelle-1.22")) | QFile::ExeOwner);
    Write(work.path() + QStringLiteral("/notes.txt"), "新增：山西各市公式\n修正：插值的取整\n");
    const QString release = QStringLiteral(NIMBRELLE_RELEASE_PROGRAM);
    const bool keysMade = run(release, {QStringLiteral("--keygen"), keys}).exitCode == 0;
    EXPECT_TRUE(keysMade);
    publicKey = QString::fromLatin1(Read(keys + QStringLiteral("/update.pub")).trimmed());
    const Outcome made =
        run(release, {QStringLiteral("--key"), keys + QStringLiteral("/update.key"), QStringLiteral("--from"), tree,
                      QStringLiteral("--version"), QStringLiteral("1.22"), QStringLiteral("--url"),
                      server.url() + QStringLiteral("/zb_users/upload/nimbrelle"), QStringLiteral("--out"),
                      server.dataDir() + QStringLiteral("/update"), QStringLiteral("--notes"),
                      work.path() + QStringLiteral("/notes.txt")});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    ready = !oldProgram.isEmpty() && keysMade && made.exitCode == 0;
    package = server.dataDir() + QStringLiteral("/update/nimbrelle-1.22.zip");
  }

  Outcome cli(const QStringList& arguments, const QString& serverUrl = QString()) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NIMBRELLE_TEST_UPDATE_PUBLIC_KEY"), publicKey);
    return run(QStringLiteral(NIMBRELLE_CLI_TESTHOOKS),
               QStringList{QStringLiteral("update"), QStringLiteral("--server"),
                           serverUrl.isEmpty() ? server.url() : serverUrl, QStringLiteral("--app-dir"), app} +
                   arguments,
               env);
  }
};

TEST(UpdateEndToEnd, CliInstallsAPublishedVersionAndTheScriptRemovesTheOldProgram) {
  SKIP_WITHOUT_SERVER_PROGRAM();
  Published p;
  ASSERT_TRUE(p.ready);
  ASSERT_TRUE(p.server.running()) << p.server.output().toStdString();
  const Outcome check = p.cli({QStringLiteral("--check")});
  EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
  EXPECT_EQ(check.out, QStringLiteral("最新版本：1.22\n新增：山西各市公式\n修正：插值的取整\n"));

  const auto userFile = p.app + QStringLiteral("/自定义暴雨强度公式.txt");
  Write(userFile, "the user's formulas");
  const Outcome update = p.cli({QStringLiteral("--yes")});
  ASSERT_EQ(update.exitCode, 0) << update.out.toStdString() << update.err.toStdString();

  EXPECT_TRUE(QFileInfo(p.app + QStringLiteral("/nimbrelle-1.22")).isExecutable());
  EXPECT_EQ(UpdateManifest::Read(Read(p.app + QStringLiteral("/update.ini"))).value(0),
            QStringLiteral("nimbrelle-1.22"));
  EXPECT_EQ(Read(p.app + QStringLiteral("/res/北京.png")), "picture of 1.22: res/北京.png");
  EXPECT_EQ(Read(userFile), "the user's formulas");
  EXPECT_FALSE(QFileInfo::exists(p.app + QStringLiteral("/update")));
  EXPECT_TRUE(QFileInfo::exists(p.app + QStringLiteral("/update.sh")));
  EXPECT_TRUE(QFileInfo::exists(p.app + u'/' + p.oldProgram));

  // The command has ended: the script removes the old program file and itself.
  const Outcome script = run(QStringLiteral("/bin/sh"), {p.app + QStringLiteral("/update.sh")});
  EXPECT_EQ(script.exitCode, 0) << script.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(p.app + u'/' + p.oldProgram));
  EXPECT_FALSE(QFileInfo::exists(p.app + QStringLiteral("/update.sh")));
  EXPECT_TRUE(QFileInfo::exists(p.app + QStringLiteral("/nimbrelle-1.22")));

  const Outcome again = p.cli({QStringLiteral("--check")});
  EXPECT_EQ(again.exitCode, 0);  // this program is still 1.21: the check still offers 1.22
}

TEST(UpdateEndToEnd, ATamperedPackageIsRefusedAndTheFolderStaysByteIdentical) {
  SKIP_WITHOUT_SERVER_PROGRAM();
  Published p;
  ASSERT_TRUE(p.ready);
  ASSERT_TRUE(p.server.running()) << p.server.output().toStdString();
  QByteArray bytes = Read(p.package);
  bytes[bytes.size() / 3] = char(bytes[bytes.size() / 3] ^ 0x01);
  Write(p.package, bytes);
  const auto before = Snapshot(p.work.path());
  const Outcome update = p.cli({QStringLiteral("--yes")});
  EXPECT_NE(update.exitCode, 0);
  EXPECT_TRUE(update.err.startsWith(QStringLiteral("出错：升级包的签名不正确"))) << update.err.toStdString();
  EXPECT_EQ(Snapshot(p.work.path()), before);
}

TEST(UpdateEndToEnd, TheShippedCliRefusesPackagesNotSignedWithTheBuiltInKey) {
  SKIP_WITHOUT_SERVER_PROGRAM();
  Published p;
  ASSERT_TRUE(p.ready);
  ASSERT_TRUE(p.server.running()) << p.server.output().toStdString();
  const auto before = Snapshot(p.work.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("NIMBRELLE_TEST_UPDATE_PUBLIC_KEY"), p.publicKey);  // ignored by the shipped tool
  const Outcome update = run(QStringLiteral(NIMBRELLE_CLI_PROGRAM),
                             {QStringLiteral("update"), QStringLiteral("--yes"), QStringLiteral("--server"),
                              p.server.url(), QStringLiteral("--app-dir"), p.app},
                             env);
  EXPECT_EQ(update.exitCode, 1);
  EXPECT_TRUE(update.err.contains(QStringLiteral("签名不正确"))) << update.err.toStdString();
  EXPECT_EQ(Snapshot(p.work.path()), before);
}

TEST(UpdateEndToEnd, CliFailuresAreErrorsWithANonZeroStatus) {
  SKIP_WITHOUT_SERVER_PROGRAM();
  Published p;
  ASSERT_TRUE(p.ready);
  ASSERT_TRUE(p.server.running()) << p.server.output().toStdString();
  const auto before = Snapshot(p.work.path());
  struct Case {
    const char* server;  // empty: the published one
    const char* error;
  };
  const Case cases[] = {
      {"", "出错：没有确认升级"},  // no terminal to ask on, and no --yes
      {"ftp://127.0.0.1", "出错：升级地址"},
      {"http://127.0.0.1:1", "出错：无法连接服务器"},
  };
  for (const Case& c : cases) {
    const Outcome r = p.cli({}, QString::fromUtf8(c.server));
    EXPECT_EQ(r.exitCode, 1) << c.error;
    EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.error))) << r.err.toStdString();
  }
  EXPECT_EQ(Snapshot(p.work.path()), before);
}

// The command line has no Qt translation loaded: network failures are still
// told in Chinese, as in the window.
TEST(UpdateEndToEnd, CliTellsNetworkFailuresInChinese) {
  QTcpServer hangsUp;  // accepts and closes at once
  ASSERT_TRUE(hangsUp.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&hangsUp, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = hangsUp.nextPendingConnection()) s->abort();
  });
  struct Case {
    QString server;
    const char* reason;
  };
  const Case cases[] = {
      {QStringLiteral("http://127.0.0.1:1"), "连接被拒绝"},
      {QStringLiteral("http://127.0.0.1:%1").arg(hangsUp.serverPort()), "服务器断开了连接"},
  };
  for (const Case& c : cases) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(NIMBRELLE_CLI_PROGRAM),
              {QStringLiteral("update"), QStringLiteral("--check"), QStringLiteral("--server"), c.server});
    ASSERT_TRUE(cli.waitForStarted());
    // The test's own server answers while the tool waits.
    QElapsedTimer clock;
    clock.start();
    while (!cli.waitForFinished(20) && clock.elapsed() < 90000) QCoreApplication::processEvents();
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_EQ(cli.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith(QStringLiteral("出错："))) << err.toStdString();
    // Under Wine the tool's socket now and then does not hear the server hang
    // up; the tool then says that no data came from the server, as it must.
    const bool missedUnderWine = TestSupport::UnderWine() && c.server.endsWith(QString::number(hangsUp.serverPort())) &&
                                 err.contains(QStringLiteral("秒内没有收到服务器的数据"));
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.reason)) || missedUnderWine) << err.toStdString();
    static const QRegularExpression english(QStringLiteral("[A-Za-z]{4,}"));
    EXPECT_FALSE(err.section(u'）', -1).contains(english)) << err.toStdString();  // the address aside
  }
}

TEST(ReleaseTool, RefusesWhatThePackageOrTheVersionFileCannotCarry) {
  if (Platform::kWindows) GTEST_SKIP() << "the maker publishes on Linux: the key's file modes and links are Unix's";
  QTemporaryDir work;
  const QString release = QStringLiteral(NIMBRELLE_RELEASE_PROGRAM);
  const QString keys = work.path() + QStringLiteral("/keys");
  ASSERT_EQ(run(release, {QStringLiteral("--keygen"), keys}).exitCode, 0);
  EXPECT_NE(run(release, {QStringLiteral("--keygen"), keys}).exitCode, 0);  // never overwrites a key
  EXPECT_EQ(QFileInfo(keys + QStringLiteral("/update.key")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
  EXPECT_EQ(Read(keys + QStringLiteral("/update.pub")).trimmed().size(), 64);

  const QString tree = work.path() + QStringLiteral("/tree");
  Write(tree + QStringLiteral("/nimbrelle-1.22"), "program");
  const auto make = [&](const QString& version, const QByteArray& notes) {
    Write(work.path() + QStringLiteral("/notes.txt"), notes);
    return run(release, {QStringLiteral("--key"), keys + QStringLiteral("/update.key"), QStringLiteral("--from"), tree,
                         QStringLiteral("--version"), version, QStringLiteral("--url"), QStringLiteral("https://h/u/"),
                         QStringLiteral("--out"), work.path() + QStringLiteral("/out"), QStringLiteral("--notes"),
                         work.path() + QStringLiteral("/notes.txt")});
  };
  EXPECT_EQ(make(QStringLiteral("1.22"), "a|b\n").exitCode, 1);
  EXPECT_EQ(make(QStringLiteral("1.22"), "done@@@@\n").exitCode, 1);
  EXPECT_EQ(make(QStringLiteral("1,22"), "ok\n").exitCode, 1);
  EXPECT_FALSE(QFileInfo::exists(work.path() + QStringLiteral("/out")));  // nothing half-published
  QFile::link(QStringLiteral("/etc/hostname"), tree + QStringLiteral("/link"));
  EXPECT_EQ(make(QStringLiteral("1.22"), "ok\n").exitCode, 1);
  QFile::remove(tree + QStringLiteral("/link"));

  const Outcome made = make(QStringLiteral("1.22"), "第一行\r\n\"引号\"开头\n");
  ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
  const QByteArray versionFile = Read(work.path() + QStringLiteral("/out/update.php"));
  EXPECT_EQ(versionFile,
            QStringLiteral("1.22|https://h/u/nimbrelle-1.22.zip|第一行\r\n\"\"\"引号\"\"开头\"@@@@").toUtf8());
  const UpdateVersionInfo info = UpdateVersion::ParseVersionFile(versionFile);
  EXPECT_EQ(info.whatNew, (QStringList{QStringLiteral("第一行"), QStringLiteral("\"引号\"开头")}));
  const UpdatePackage package(work.path() + QStringLiteral("/out/nimbrelle-1.22.zip"));
  EXPECT_EQ(package.manifest(), (QStringList{QStringLiteral("nimbrelle-1.22"), QStringLiteral("update.ini")}));
  // The statement binds the version to the package; the plain signature is
  // there for programs up to 1.21.
  const QByteArray publicKey = QByteArray::fromHex(Read(keys + QStringLiteral("/update.pub")).trimmed());
  const UpdateStatement statement =
      UpdateStatement::Read(Read(work.path() + QStringLiteral("/out/nimbrelle-1.22.zip.statement")), publicKey);
  EXPECT_EQ(statement.version, QStringLiteral("1.22"));
  EXPECT_NO_THROW(statement.CheckPackage(work.path() + QStringLiteral("/out/nimbrelle-1.22.zip")));
  QFile::remove(tree + QStringLiteral("/nimbrelle-1.22"));
  Write(tree + QStringLiteral("/nimbrelle-1.21"), "the old program");
  EXPECT_EQ(make(QStringLiteral("1.23"), "ok\n").exitCode, 1);  // no program file of 1.23
  EXPECT_FALSE(QFileInfo::exists(work.path() + QStringLiteral("/out/nimbrelle-1.23.zip")));
  EXPECT_TRUE(UpdateSignature::Verify(Read(work.path() + QStringLiteral("/out/nimbrelle-1.22.zip")),
                                      Read(work.path() + QStringLiteral("/out/nimbrelle-1.22.zip.sig")),
                                      QByteArray::fromHex(Read(keys + QStringLiteral("/update.pub")).trimmed())));

  // The Windows edition is published from the same machine: its program file
  // heads the manifest, and what an update leaves in a folder stays out.
  Write(tree + QStringLiteral("/Nimbrelle Ver1.23.exe"), "MZ the Windows program");
  Write(tree + QStringLiteral("/update.old/x.dll"), "left by an update");
  Write(tree + QStringLiteral("/update.log"), "left by an update");
  const Outcome windows = make(QStringLiteral("1.23"), "ok\n");
  ASSERT_EQ(windows.exitCode, 0) << windows.err.toStdString();
  EXPECT_EQ(UpdatePackage(work.path() + QStringLiteral("/out/nimbrelle-1.23.zip")).manifest(),
            (QStringList{QStringLiteral("Nimbrelle Ver1.23.exe"), QStringLiteral("nimbrelle-1.21"),
                         QStringLiteral("update.ini")}));
}

}  // namespace
