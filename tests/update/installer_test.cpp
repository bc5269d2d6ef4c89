// Installing a package: refused packages change nothing, a good one replaces
// the version, and the replacement script removes the old program file once
// the program has ended.
#include "UpdateTestSupport.h"
#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateManifest.h"
#include "update/UpdateStatement.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace UpdateTest;

namespace {

const QString kOld = ProgramName(QStringLiteral("1.21"));
const QString kNew = ProgramName(QStringLiteral("1.22"));

bool RunningAsRoot() {
#ifdef Q_OS_UNIX
  return geteuid() == 0;
#else
  return false;
#endif
}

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
    // The moves of this program, on every platform; the Windows script's
    // moves are the Windows end-to-end test's.
    r.moveByScript = false;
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
         auto entries = withManifest({ProgramName(QStringLiteral("1.10")), QStringLiteral("update.ini")});
         entries.front().name = ProgramName(QStringLiteral("1.10"));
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
         return i.request(i.package(withManifest({kNew, "res\\北京.png", "更新日志.txt", "update.ini"})));
       }},
      {"manifest line ..\\x",
       [](Installation& i) {
         return i.request(i.package(withManifest({kNew, "..\\x", "update.ini"})));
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
    QString message;  // part of the refusal
  };
  const auto package = [](const QStringList& manifest, const QStringList& files) {
    std::vector<UpdatePackage::NewEntry> entries;
    for (const QString& f : files) entries.push_back({f, "data of " + f.toUtf8(), QString(), 0100755});
    entries.push_back({QStringLiteral("update.ini"), Gbk(manifest), QString(), 0100644});
    return entries;
  };
  const Case cases[] = {
      {"a line repeated",
       package({kNew, "res\\北京.png", "update.ini", kNew}, {kNew, "res/北京.png"}),
       {},
       u'“' + kNew + QStringLiteral("”重复出现")},
      {"a line naming a folder of the program folder",
       package({kNew, "update.ini", "res"}, {kNew, "res"}),
       {},
       QStringLiteral("“res”是文件夹")},
      {"a line naming a folder of the package",
       [] {
         auto e = NewVersionEntries();
         e.back().data = Gbk({kNew, "update.ini", "res"});
         return e;
       }(),
       {},
       QStringLiteral("“res”是文件夹，不是文件")},
      {"a line below a file of the program folder",
       package({kNew, "update.ini", kOld + QStringLiteral("\\x")}, {kNew, kOld + QStringLiteral("/x")}),
       {},
       u'“' + kOld + QStringLiteral("”不是文件夹")},
      {"a line below another file of the package",
       package({kNew, "update.ini", kNew + QStringLiteral("\\x")}, {kNew, kNew + QStringLiteral("/x")}),
       {},
       QStringLiteral("位于文件“") + kNew + QStringLiteral("”之下")},
      {"a line below a link of the program folder", package({kNew, "update.ini", "linked\\x"}, {kNew, "linked/x"}),
       [](Installation& i) { QFile::link(i.dir.path(), i.app + QStringLiteral("/linked")); },
       QStringLiteral("“linked”不是文件夹")},
      {"a line inside the unpacking folder",
       package({kNew, "update.ini", "update\\x"}, {kNew, "update/x"}),
       {},
       QStringLiteral("升级用的文件夹")},
      {"a line inside the folder of the replaced files",
       package({kNew, "update.ini", "update.old\\x"}, {kNew, "update.old/x"}),
       {},
       QStringLiteral("升级用的文件夹")},
      {"a line naming the Windows script",
       package({kNew, "update.ini", "update.bat"}, {kNew, "update.bat"}),
       {},
       QStringLiteral("升级用的文件夹或脚本同名")},
      {"an empty manifest", package({}, {kNew}), {}, QStringLiteral("没有列出任何文件")},
      {"no new program file",
       package({"res\\北京.png", "update.ini"}, {"res/北京.png"}),
       {},
       QStringLiteral("没有 1.22 版的程序文件")},
      {"update.sh is a folder", NewVersionEntries(),
       [](Installation& i) { QDir().mkpath(i.app + QStringLiteral("/update.sh/keep")); },
       QStringLiteral("无法写出升级脚本")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (Platform::kWindows && QString::fromUtf8(c.what).contains(QStringLiteral("link"))) continue;  // .lnk files
    Installation installation;
    if (c.prepare) c.prepare(installation);
    const UpdateInstaller::Request request = installation.request(installation.package(c.entries));
    const QByteArray before = TreeHash(installation.dir.path());
    try {
      UpdateInstaller::Install(request);
      ADD_FAILURE() << "installed";
    } catch (const NimbrelleError& e) {
      EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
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
#ifndef Q_OS_UNIX
  GTEST_SKIP() << "links and modes of Unix";
#else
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
#endif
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
  if (Platform::kWindows) GTEST_SKIP() << "update.sh; the Windows script is the Windows end-to-end test's";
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
  EXPECT_EQ(result.installed, (QStringList{kNew, "res/北京.png", "update.ini"}));
  EXPECT_EQ(result.newProgramFile, i.app + u'/' + kNew);
  EXPECT_EQ(Read(i.app + u'/' + kNew), "#!/bin/sh\necho 1.22\n");
  EXPECT_TRUE(QFileInfo(i.app + u'/' + kNew).isExecutable());
  EXPECT_FALSE(QFileInfo(i.app + QStringLiteral("/res/北京.png")).isExecutable());
  EXPECT_EQ(Read(i.app + QStringLiteral("/res/北京.png")), "new picture");
  EXPECT_EQ(UpdateManifest::Read(Read(i.app + QStringLiteral("/update.ini"))).size(), 3);
  EXPECT_FALSE(
      QFileInfo::exists(i.app + QStringLiteral("/res/天津-天津.png")));  // the old version's, not the new one's
  EXPECT_EQ(Read(i.app + QStringLiteral("/自定义暴雨强度公式.txt")), "the user's own formulas");
  EXPECT_FALSE(QFileInfo::exists(i.app + QStringLiteral("/update")));
  EXPECT_TRUE(QFileInfo::exists(i.app + u'/' + kOld));  // still running
  EXPECT_EQ(result.scriptPath, i.app + QStringLiteral("/update.sh"));

  QProcess script;
  script.start(QStringLiteral("/bin/sh"), {result.scriptPath});
  ASSERT_TRUE(script.waitForStarted());
  EXPECT_FALSE(script.waitForFinished(1500));  // waits for the program
  EXPECT_TRUE(QFileInfo::exists(i.app + u'/' + kOld));
  running.kill();
  running.waitForFinished();
  ASSERT_TRUE(script.waitForFinished(5000));
  EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
  EXPECT_FALSE(QFileInfo::exists(i.app + u'/' + kOld));
  EXPECT_FALSE(QFileInfo::exists(result.scriptPath));
  EXPECT_TRUE(QFileInfo::exists(i.app + u'/' + kNew));
  EXPECT_EQ(Snapshot(i.app).keys(),
            (QStringList{kNew, "res/", "res/北京.png", "update.ini", "自定义暴雨强度公式.txt"}));
}

// The app folder's files, without the folders the update works in.
QMap<QString, QByteArray> ProgramFiles(const QString& app) {
  QMap<QString, QByteArray> files = Snapshot(app);
  for (auto it = files.begin(); it != files.end();)
    it = it.key().startsWith(QStringLiteral("update/")) ? files.erase(it) : std::next(it);
  return files;
}

QString FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const NimbrelleError& e) {
    return e.message();
  }
  return QString();
}

// A move that fails part-way (a file taken away, a folder turned read-only,
// a place taken by something else) used to leave the folder half new, half
// old. Now everything done is undone: the folder is the old version, and the
// message says so.
TEST(Installer, AMoveThatFailsPartWayLeavesTheOldVersionWhole) {
  struct Case {
    const char* what;
    std::function<void(const QString& app)> sabotage;  // after unpacking, before the first move
    const char* failing;                               // the file named
  };
  const Case cases[] = {
      {"a new file taken from the unpacking folder",
       [](const QString& app) { QFile::remove(app + QStringLiteral("/update/update.ini")); }, "update.ini"},
      {"the place of a new folder taken by a file",
       [](const QString& app) { Write(app + QStringLiteral("/docs"), "in the way"); }, "docs/说明.txt"},
      {"the picture folder turned read-only",
       [](const QString& app) {
         QFile::setPermissions(app + QStringLiteral("/res"), QFile::ReadOwner | QFile::ExeOwner);
       },
       "res/北京.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (QString::fromUtf8(c.what).contains(QStringLiteral("read-only")) && (RunningAsRoot() || Platform::kWindows))
      continue;  // root moves files out of any folder
    Installation i;
    auto entries = NewVersionEntries();
    entries.insert(entries.begin() + 2, {QStringLiteral("docs/说明.txt"), "manual", QString(), 0100644});
    entries.back().data =
        Gbk({kNew, QStringLiteral("res\\北京.png"), QStringLiteral("docs\\说明.txt"), QStringLiteral("update.ini")});
    QMap<QString, QByteArray> before;
    const QString message = FailureOf([&] {
      UpdateInstaller::Install(i.request(i.package(entries)), [&](int step) {
        if (step != 0) return;
        c.sabotage(i.app);
        before = ProgramFiles(i.app);
      });
    });
    QFile::setPermissions(i.app + QStringLiteral("/res"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(message.contains(
        QStringLiteral("无法把“%1”放入程序文件夹").arg(QDir::toNativeSeparators(QString::fromUtf8(c.failing)))))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("已恢复为原来的 1.21 版，程序文件夹没有改变")))
        << message.toStdString();
    EXPECT_EQ(Snapshot(i.app), before);  // no "update", no "update.old", no script
  }
}

// Whichever move fails, the folder is the old version again.
TEST(Installer, EveryMoveThatFailsIsUndone) {
  int moves = 0;
  {
    Installation dry;
    auto request = dry.request(dry.package(NewVersionEntries()));
    request.move = [&moves](const QString& from, const QString& to) {
      ++moves;
      std::error_code error;
      std::filesystem::rename(from.toStdU16String(), to.toStdU16String(), error);
      return error;
    };
    UpdateInstaller::Install(request);
  }
  // Set aside: the picture and the manifest it replaces and the picture it
  // drops (the old program file stays for the script); put in place: three.
  ASSERT_EQ(moves, 6);
  for (int failAt = 1; failAt <= moves; ++failAt) {
    SCOPED_TRACE(failAt);
    Installation i;
    const auto before = Snapshot(i.app);
    auto request = i.request(i.package(NewVersionEntries()));
    int calls = 0;
    request.move = [&](const QString& from, const QString& to) {
      if (++calls == failAt) return std::make_error_code(std::errc::text_file_busy);  // in use
      std::error_code error;
      std::filesystem::rename(from.toStdU16String(), to.toStdU16String(), error);
      return error;
    };
    const QString message = FailureOf([&] { UpdateInstaller::Install(request); });
    EXPECT_TRUE(message.contains(QStringLiteral("文件正被其他程序使用"))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("程序文件夹没有改变"))) << message.toStdString();
    EXPECT_EQ(Snapshot(i.app), before);
  }
}

// When even putting the old file back fails, the message says the folder is
// mixed, names the file, and the old one waits in "update.old".
TEST(Installer, WhenUndoingFailsTooTheMessageSaysWhichFilesAreMixed) {
  Installation i;
  auto request = i.request(i.package(NewVersionEntries()));
  request.move = [](const QString& from, const QString& to) {
    const bool restoringPicture = from.endsWith(QStringLiteral("/update.old/res/北京.png"));
    if (to.endsWith(QStringLiteral("/update.ini")) && from.contains(QStringLiteral("/update/")))
      return std::make_error_code(std::errc::permission_denied);
    if (restoringPicture) return std::make_error_code(std::errc::text_file_busy);
    std::error_code error;
    std::filesystem::rename(from.toStdU16String(), to.toStdU16String(), error);
    return error;
  };
  const QString message = FailureOf([&] { UpdateInstaller::Install(request); });
  EXPECT_TRUE(message.contains(QStringLiteral("无法把“update.ini”放入程序文件夹（没有权限，或文件被锁定）")))
      << message.toStdString();
  EXPECT_TRUE(
      message.contains(QStringLiteral("未能复原：%1").arg(QDir::toNativeSeparators(QStringLiteral("res/北京.png")))))
      << message.toStdString();
  EXPECT_TRUE(message.contains(QStringLiteral("新旧文件混杂"))) << message.toStdString();
  EXPECT_EQ(Read(i.app + QStringLiteral("/update.old/res/北京.png")), "old picture");
  EXPECT_EQ(Read(i.app + QStringLiteral("/update.ini")), "old manifest");
  EXPECT_EQ(Read(i.app + u'/' + kOld), "old program");
  EXPECT_FALSE(QFileInfo::exists(i.app + u'/' + kNew));
}

// On Windows the program's files are in use until it ends: the package is
// checked and unpacked, and "update.bat" (in the ANSI code page, CR LF)
// moves the files once the program has ended. Nothing else changes before.
TEST(Installer, OnWindowsTheScriptPutsTheFilesInPlaceOnceTheProgramHasEnded) {
  Installation i(QStringLiteral("程序 folder"));
  const auto before = Snapshot(i.app);
  auto request = i.request(i.package(NewVersionEntries()));
  request.moveByScript = true;
  request.scriptCodePage = Platform::kGbk;
  request.scriptSystemDir = QStringLiteral("C:\\Windows\\system32\\");
  request.processFile = i.app + u'/' + kOld;
  const UpdateInstaller::Result result = UpdateInstaller::Install(request);

  EXPECT_TRUE(result.movedByScript);
  EXPECT_EQ(result.scriptPath, i.app + QStringLiteral("/update.bat"));
  EXPECT_EQ(result.newProgramFile, i.app + u'/' + kNew);
  QMap<QString, QByteArray> now = ProgramFiles(i.app);
  now.remove(QStringLiteral("update.bat"));
  EXPECT_EQ(now, before);
  EXPECT_EQ(Read(i.app + QStringLiteral("/update/res/北京.png")), "new picture");

  Platform::CodePageDecoder gbk(Platform::kGbk);
  const QString script = gbk.decode(Read(result.scriptPath));
  EXPECT_FALSE(gbk.hasError());
  EXPECT_EQ(script.count(u'\n'), script.count(QStringLiteral("\r\n")));
  const QString app = QString(i.app).replace(u'/', u'\\');
  for (const QString& path : {kNew, QStringLiteral("res\\北京.png"), QStringLiteral("update.ini")})
    EXPECT_TRUE(script.contains(QStringLiteral("move /Y \"%1\\update\\%2\" \"%1\\%2\"").arg(app, path)))
        << path.toStdString();
  for (const QString& path : {kOld, QStringLiteral("res\\天津-天津.png")})
    EXPECT_TRUE(script.contains(QStringLiteral("move /Y \"%1\\%2\" \"%1\\update.old\\%2\"").arg(app, path)))
        << path.toStdString();
  EXPECT_TRUE(script.contains(QStringLiteral("start \"\" /D \"%1\" \"%1\\%2\"").arg(app, kNew)));

  // A folder name outside the code page: refused, and nothing is left.
  Installation outside(QStringLiteral("\U0001F327"));
  const auto untouched = Snapshot(outside.app);
  auto refused = outside.request(outside.package(NewVersionEntries()));
  refused.moveByScript = true;
  refused.scriptCodePage = Platform::kGbk;
  refused.scriptSystemDir = QStringLiteral("C:\\Windows\\system32\\");
  EXPECT_TRUE(FailureOf([&] { UpdateInstaller::Install(refused); }).contains(QStringLiteral("代码页 936")));
  EXPECT_EQ(Snapshot(outside.app), untouched);
}

TEST(Installer, AReadOnlyFolderIsLeftToThePackageManager) {
  if (RunningAsRoot() || Platform::kWindows) GTEST_SKIP() << "root writes everywhere; Windows has no such mode";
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
