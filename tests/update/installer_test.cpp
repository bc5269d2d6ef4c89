// Installing a package: refused packages change nothing, a good one replaces
// the version, and the replacement script removes the old program file once
// the program has ended.
#include "UpdateTestSupport.h"
#include "base/NimbrelleError.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateManifest.h"
#include "update/UpdateStatement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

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

  // The statement of a 1.22 signed with the test's key, unless given.
  UpdateInstaller::Request request(const QString& packagePath, QByteArray statement = {}) {
    UpdateInstaller::Request r;
    r.appDir = app;
    r.packagePath = packagePath;
    r.statement =
        statement.isNull() ? UpdateStatement::Write(packagePath, QStringLiteral("1.22"), key.secretKey) : statement;
    r.publicKey = key.publicKey;
    r.offeredVersion = QStringLiteral("1.22");
    r.currentVersion = QStringLiteral("1.21");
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
         return i.request(p, UpdateStatement::Write(p, QStringLiteral("1.22"), UpdateSignature::Generate().secretKey));
       }},
      {"signature cut short",
       [](Installation& i) {
         const QString p = i.package(NewVersionEntries());
         QByteArray statement = UpdateStatement::Write(p, QStringLiteral("1.22"), i.key.secretKey);
         return i.request(p, statement.left(statement.size() - 4) + "\n");
       }},
      {"a genuine 1.10 offered as 1.30",
       [](Installation& i) {
         auto entries = withManifest({"nimbrelle-1.10", "update.ini"});
         entries.front().name = QStringLiteral("nimbrelle-1.10");
         const QString p = i.package(entries);
         auto r = i.request(p, UpdateStatement::Write(p, QStringLiteral("1.10"), i.key.secretKey));
         r.offeredVersion = QStringLiteral("1.30");
         return r;
       }},
      {"the statement's version edited after signing",
       [](Installation& i) {
         const QString p = i.package(NewVersionEntries());
         QByteArray statement = UpdateStatement::Write(p, QStringLiteral("1.22"), i.key.secretKey);
         statement.replace("version: 1.22", "version: 1.30");
         auto r = i.request(p, statement);
         r.offeredVersion = QStringLiteral("1.30");
         return r;
       }},
      {"a version no newer than the running one",
       [](Installation& i) {
         auto r = i.request(i.package(NewVersionEntries()));
         r.currentVersion = QStringLiteral("1.22");
         return r;
       }},
      {"the statement of another package",
       [](Installation& i) {
         const QString other = i.package(withExtra("other.txt"), QStringLiteral("other.zip"));
         const QByteArray statement = UpdateStatement::Write(other, QStringLiteral("1.22"), i.key.secretKey);
         QFile::remove(other);
         return i.request(i.package(NewVersionEntries()), statement);
       }},
      {"a 1.22 package stated as 1.23",
       [](Installation& i) {
         const QString p = i.package(NewVersionEntries());
         auto r = i.request(p, UpdateStatement::Write(p, QStringLiteral("1.23"), i.key.secretKey));
         r.offeredVersion = QStringLiteral("1.23");
         return r;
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
       [](Installation& i) {
         return i.request(i.package(withManifest({"nimbrelle-1.22", "..\\x", "update.ini"})));
       }},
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

// Manifests a signed package may carry that cannot be installed whole: each is
// refused before the first file of the program folder changes.
TEST(Installer, AManifestThatCannotBeInstalledWholeIsRefusedBeforeAnyChange) {
  struct Case {
    const char* what;
    std::vector<UpdatePackage::NewEntry> entries;
    std::function<void(Installation&)> prepare;
    const char* message;  // part of the refusal
  };
  const auto package = [](const QStringList& manifest, const QStringList& files) {
    std::vector<UpdatePackage::NewEntry> entries;
    for (const QString& f : files) entries.push_back({f, "data of " + f.toUtf8(), QString(), 0100755});
    entries.push_back({QStringLiteral("update.ini"), Gbk(manifest), QString(), 0100644});
    return entries;
  };
  const Case cases[] = {
      {"a line repeated",
       package({"nimbrelle-1.22", "res\\北京.png", "update.ini", "nimbrelle-1.22"}, {"nimbrelle-1.22", "res/北京.png"}),
       {},
       "“nimbrelle-1.22”重复出现"},
      {"a line naming a folder of the program folder",
       package({"nimbrelle-1.22", "update.ini", "res"}, {"nimbrelle-1.22", "res"}),
       {},
       "“res”是文件夹"},
      {"a line naming a folder of the package",
       [] {
         auto e = NewVersionEntries();
         e.back().data = Gbk({"nimbrelle-1.22", "update.ini", "res"});
         return e;
       }(),
       {},
       "“res”是文件夹，不是文件"},
      {"a line below a file of the program folder",
       package({"nimbrelle-1.22", "update.ini", "nimbrelle-1.21\\x"}, {"nimbrelle-1.22", "nimbrelle-1.21/x"}),
       {},
       "“nimbrelle-1.21”不是文件夹"},
      {"a line below another file of the package",
       package({"nimbrelle-1.22", "update.ini", "nimbrelle-1.22\\x"}, {"nimbrelle-1.22", "nimbrelle-1.22/x"}),
       {},
       "位于文件“nimbrelle-1.22”之下"},
      {"a line below a link of the program folder",
       package({"nimbrelle-1.22", "update.ini", "linked\\x"}, {"nimbrelle-1.22", "linked/x"}),
       [](Installation& i) { QFile::link(i.dir.path(), i.app + QStringLiteral("/linked")); }, "“linked”不是文件夹"},
      {"a line inside the unpacking folder",
       package({"nimbrelle-1.22", "update.ini", "update\\x"}, {"nimbrelle-1.22", "update/x"}),
       {},
       "升级用的文件夹"},
      {"an empty manifest", package({}, {"nimbrelle-1.22"}), {}, "没有列出任何文件"},
      {"no new program file", package({"res\\北京.png", "update.ini"}, {"res/北京.png"}), {}, "没有 1.22 版的程序文件"},
      {"update.sh is a folder", NewVersionEntries(),
       [](Installation& i) { QDir().mkpath(i.app + QStringLiteral("/update.sh/keep")); }, "无法写出升级脚本"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation installation;
    if (c.prepare) c.prepare(installation);
    const UpdateInstaller::Request request = installation.request(installation.package(c.entries));
    const QByteArray before = TreeHash(installation.dir.path());
    try {
      UpdateInstaller::Install(request);
      ADD_FAILURE() << "installed";
    } catch (const NimbrelleError& e) {
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
    }
    EXPECT_EQ(TreeHash(installation.dir.path()), before);
  }
}

TEST(Installer, EntriesTheManifestDoesNotListAreNotLeftBehind) {
  Installation i;
  auto entries = NewVersionEntries();
  entries.insert(entries.begin(), {QStringLiteral("extra/unlisted.txt"), "not listed", QString(), 0100644});
  UpdateInstaller::Install(i.request(i.package(entries)));
  EXPECT_FALSE(QFileInfo::exists(i.app + QStringLiteral("/update")));
  EXPECT_FALSE(QFileInfo::exists(i.app + QStringLiteral("/extra")));
}

TEST(Installer, TheScriptIsWrittenAnewNeverThroughALink) {
  Installation i;
  const QString victim = i.dir.path() + QStringLiteral("/victim");
  Write(victim, "someone else's file");
  ASSERT_TRUE(QFile::link(victim, i.app + QStringLiteral("/update.sh")));
  const UpdateInstaller::Result result = UpdateInstaller::Install(i.request(i.package(NewVersionEntries())));
  EXPECT_EQ(Read(victim), "someone else's file");
  const QFileInfo script(result.scriptPath);
  EXPECT_FALSE(script.isSymLink());
  EXPECT_TRUE(Read(result.scriptPath).startsWith("#!/bin/sh"));
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(result.scriptPath).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A dangling link is replaced as well.
  QFile::remove(result.scriptPath);
  ASSERT_TRUE(QFile::link(i.dir.path() + QStringLiteral("/nowhere/x"), result.scriptPath));
  UpdateInstaller::WriteScript(i.app, QString(), QCoreApplication::applicationPid());
  EXPECT_FALSE(QFileInfo(result.scriptPath).isSymLink());
  EXPECT_FALSE(QFileInfo::exists(i.dir.path() + QStringLiteral("/nowhere")));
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
  {
    const QString p = i.package(NewVersionEntries());
    auto r = i.request(p, UpdateStatement::Write(p, QStringLiteral("1.10"), i.key.secretKey));
    r.offeredVersion = QStringLiteral("1.30");
    EXPECT_EQ(message(r), QStringLiteral("升级包是 1.10 版，不是服务器所说的 1.30 版，已拒绝安装"));
  }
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
  EXPECT_FALSE(
      QFileInfo::exists(i.app + QStringLiteral("/res/天津-天津.png")));  // the old version's, not the new one's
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
  EXPECT_EQ(Snapshot(i.app).keys(),
            (QStringList{"nimbrelle-1.22", "res/", "res/北京.png", "update.ini", "自定义暴雨强度公式.txt"}));
}

TEST(Installer, NamesTheFilesAlreadyReplacedWhenOneCannotBe) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  Installation i;
  QFile::setPermissions(i.app + QStringLiteral("/res"),
                        QFile::ReadOwner | QFile::ExeOwner);  // the picture cannot go in
  try {
    UpdateInstaller::Install(i.request(i.package(NewVersionEntries())));
    ADD_FAILURE() << "installed into a read-only folder";
  } catch (const NimbrelleError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("未能替换：res/北京.png"))) << e.message().toStdString();
    EXPECT_TRUE(e.message().contains(QStringLiteral("已经替换：nimbrelle-1.22"))) << e.message().toStdString();
  }
  QFile::setPermissions(i.app + QStringLiteral("/res"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
