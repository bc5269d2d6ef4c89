// Installing a package: refused packages change nothing, a good one replaces
// the version, and the replacement script removes the old program file once
// the program has ended.
#include "store/NimbrelleError.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateManifest.h"
#include "UpdateTestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace UpdateTest;

namespace {

struct Installation {
  QTemporaryDir dir;
  QString app;
  QStringList oldManifest;
  UpdateSignature::KeyPair key = UpdateSignature::Generate();

  explicit Installation(const QString& folderName = QStringLiteral("program")) {
    app = dir.path() + u'/' + folderName;
    oldManifest = MakeOldVersion(app);
  }

  QString package(const std::vector<UpdatePackage::NewEntry>& entries, const QString& name = QStringLiteral("p.zip")) {
    const QString path = dir.path() + u'/' + name;
    UpdatePackage::Create(path, entries);
    return path;
  }

  UpdateInstaller::Request request(const QString& packagePath, QByteArray signature = {}) {
    UpdateInstaller::Request r;
    r.appDir = app;
    r.packagePath = packagePath;
    r.signature = signature.isNull() ? UpdateSignature::Sign(Read(packagePath), key.secretKey) : signature;
    r.publicKey = key.publicKey;
    r.oldManifest = oldManifest;
    r.processId = QCoreApplication::applicationPid();
    return r;
  }
};

std::vector<UpdatePackage::NewEntry> withExtra(const QString& name, quint32 mode = 0100644) {
  auto entries = NewVersionEntries();
  entries.insert(entries.begin() + 1, {name, "evil", QString(), mode});
  return entries;
}

std::vector<UpdatePackage::NewEntry> withManifest(const QStringList& lines) {
  auto entries = NewVersionEntries();
  entries.back().data = Gbk(lines);
  return entries;
}

TEST(Installer, RefusedPackagesLeaveTheProgramFolderAsItWas) {
  struct Case {
    const char* what;
    std::function<UpdateInstaller::Request(Installation&)> make;
  };
  const Case cases[] = {
      {"one byte changed after signing",
       [](Installation& i) {
         const QString p = i.package(NewVersionEntries());
         const auto r = i.request(p);
         QByteArray bytes = Read(p);
         bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
         Write(p, bytes);
         return r;
       }},
      {"no signature", [](Installation& i) { return i.request(i.package(NewVersionEntries()), QByteArray("")); }},
      {"signed by another key",
       [](Installation& i) {
         const QString p = i.package(NewVersionEntries());
         return i.request(p, UpdateSignature::Sign(Read(p), UpdateSignature::Generate().secretKey));
       }},
      {"signature cut short",
       [](Installation& i) {
         const QString p = i.package(NewVersionEntries());
         return i.request(p, UpdateSignature::Sign(Read(p), i.key.secretKey).left(63));
       }},
      {"entry ../x", [](Installation& i) { return i.request(i.package(withExtra("../x"))); }},
      {"entry res/../../x", [](Installation& i) { return i.request(i.package(withExtra("res/../../x"))); }},
      {"entry /etc/x", [](Installation& i) { return i.request(i.package(withExtra("/etc/x"))); }},
      {"entry C:\\x", [](Installation& i) { return i.request(i.package(withExtra("C:\\x"))); }},
      {"entry ..\\x", [](Installation& i) { return i.request(i.package(withExtra("..\\x"))); }},
      {"symlink entry", [](Installation& i) { return i.request(i.package(withExtra("res/link", 0120777))); }},
      {"no update.ini",
       [](Installation& i) {
         auto entries = NewVersionEntries();
         entries.pop_back();
         return i.request(i.package(entries));
       }},
      {"listed file missing",
       [](Installation& i) {
         return i.request(i.package(withManifest({"nimbrelle-1.22", "res\\北京.png", "更新日志.txt", "update.ini"})));
       }},
      {"manifest line ..\\x",
       [](Installation& i) { return i.request(i.package(withManifest({"nimbrelle-1.22", "..\\x", "update.ini"}))); }},
      {"not a zip",
       [](Installation& i) {
         Write(i.dir.path() + QStringLiteral("/p.zip"), "PK but not really");
         return i.request(i.dir.path() + QStringLiteral("/p.zip"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation installation;
    const UpdateInstaller::Request request = c.make(installation);
    const auto before = Snapshot(installation.dir.path());
    EXPECT_THROW(UpdateInstaller::Install(request), NimbrelleError);
    EXPECT_EQ(Snapshot(installation.dir.path()), before);
  }
}

TEST(Installer, ErrorsNameWhatWasRefused) {
  Installation i;
  const auto message = [&i](const UpdateInstaller::Request& r) {
    try {
      UpdateInstaller::Install(r);
    } catch (const NimbrelleError& e) {
      return e.message();
    }
    return QString();
  };
  EXPECT_TRUE(message(i.request(i.package(withExtra("../x")))).contains(QStringLiteral("“../x”不在程序文件夹内")));
  EXPECT_TRUE(message(i.request(i.package(NewVersionEntries()), QByteArray(""))).contains(QStringLiteral("没有签名")));
  auto entries = NewVersionEntries();
  entries.pop_back();
  EXPECT_TRUE(message(i.request(i.package(entries))).contains(QStringLiteral("update.ini")));
}

TEST(Installer, PutsTheNewVersionInPlaceAndTheScriptRemovesTheOldProgramAfterItEnded) {
  // A folder name with blanks, quotes and Chinese characters.
  Installation i(QStringLiteral("程序 folder 'q' \"d\" $HOME"));
  Write(i.app + QStringLiteral("/update/res/stale.png"), "left by an earlier attempt");
  std::vector<int> steps;
  UpdateInstaller::Request request = i.request(i.package(NewVersionEntries()));

  QProcess running;  // stands for the program that is being replaced
  running.start(QStringLiteral("sleep"), {QStringLiteral("30")});
  ASSERT_TRUE(running.waitForStarted());
  request.processId = running.processId();
  const UpdateInstaller::Result result = UpdateInstaller::Install(request, [&steps](int s) { steps.push_back(s); });

  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(result.installed, (QStringList{"nimbrelle-1.22", "res/北京.png", "update.ini"}));
  EXPECT_EQ(result.newProgramFile, i.app + QStringLiteral("/nimbrelle-1.22"));
  EXPECT_EQ(Read(i.app + QStringLiteral("/nimbrelle-1.22")), "#!/bin/sh\necho 1.22\n");
  EXPECT_TRUE(QFileInfo(i.app + QStringLiteral("/nimbrelle-1.22")).isExecutable());
  EXPECT_FALSE(QFileInfo(i.app + QStringLiteral("/res/北京.png")).isExecutable());
  EXPECT_EQ(Read(i.app + QStringLiteral("/res/北京.png")), "new picture");
  EXPECT_EQ(UpdateManifest::Read(Read(i.app + QStringLiteral("/update.ini"))).size(), 3);
  EXPECT_FALSE(QFileInfo::exists(i.app + QStringLiteral("/res/天津-天津.png")));  // the old version's, not the new one's
  EXPECT_EQ(Read(i.app + QStringLiteral("/自定义暴雨强度公式.txt")), "the user's own formulas");
  EXPECT_FALSE(QFileInfo::exists(i.app + QStringLiteral("/update")));
  EXPECT_TRUE(QFileInfo::exists(i.app + QStringLiteral("/nimbrelle-1.21")));  // still running
  EXPECT_EQ(result.scriptPath, i.app + QStringLiteral("/update.sh"));

  QProcess script;
  script.start(QStringLiteral("/bin/sh"), {result.scriptPath});
  ASSERT_TRUE(script.waitForStarted());
  EXPECT_FALSE(script.waitForFinished(1500));  // waits for the program
  EXPECT_TRUE(QFileInfo::exists(i.app + QStringLiteral("/nimbrelle-1.21")));
  running.kill();
  running.waitForFinished();
  ASSERT_TRUE(script.waitForFinished(5000));
  EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
  EXPECT_FALSE(QFileInfo::exists(i.app + QStringLiteral("/nimbrelle-1.21")));
  EXPECT_FALSE(QFileInfo::exists(result.scriptPath));
  EXPECT_TRUE(QFileInfo::exists(i.app + QStringLiteral("/nimbrelle-1.22")));
  EXPECT_EQ(Snapshot(i.app).keys(), (QStringList{"nimbrelle-1.22", "res/", "res/北京.png", "update.ini", "自定义暴雨强度公式.txt"}));
}

TEST(Installer, NamesTheFilesAlreadyReplacedWhenOneCannotBe) {
  Installation i;
  QDir().mkpath(i.app + QStringLiteral("/update.ini"));  // a folder where the manifest must go
  QFile::remove(i.app + QStringLiteral("/update.ini"));
  QDir().mkpath(i.app + QStringLiteral("/update.ini/x"));
  try {
    UpdateInstaller::Install(i.request(i.package(NewVersionEntries())));
    FAIL() << "installed over a folder";
  } catch (const NimbrelleError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("未能替换：update.ini"))) << e.message().toStdString();
    EXPECT_TRUE(e.message().contains(QStringLiteral("已经替换：nimbrelle-1.22"))) << e.message().toStdString();
  }
}

TEST(Installer, AReadOnlyFolderIsLeftToThePackageManager) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  Installation i;
  QFile::setPermissions(i.app, QFile::ReadOwner | QFile::ExeOwner);
  try {
    UpdateInstaller::CheckWritable(i.app);
    ADD_FAILURE() << "a read-only folder passed";
  } catch (const NimbrelleError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("软件包管理器")));
  }
  QFile::setPermissions(i.app, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace
