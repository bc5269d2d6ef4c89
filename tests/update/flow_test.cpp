// The update flow over HTTP against a server of the test on 127.0.0.1: the
// check, the request settings, progress, cancel, time-out and a whole update.
#include "UpdateTestSupport.h"
#include "update/UpdateFlow.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

using namespace UpdateTest;

namespace {

const QByteArray kCheckPath = "/zb_users/upload/nimbrelle/update.php";
const QByteArray kPackage = "/zb_users/upload/nimbrelle/nimbrelle-1.22.zip";

// Runs the event loop until `signal` of `flow` fires, at most ten seconds.
template <typename Signal>
bool waitFor(UpdateFlow& flow, Signal signal) {
  QEventLoop loop;
  bool fired = false;
  QObject::connect(&flow, signal, &loop, [&] {
    fired = true;
    loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  return fired;
}

struct FlowFixture {
  HttpFixture server;
  QTemporaryDir dir;
  QString app = dir.path() + QStringLiteral("/program");
  QStringList oldManifest = MakeOldVersion(app);
  UpdateSignature::KeyPair key = UpdateSignature::Generate();
  QByteArray package;

  UpdateFlow::Settings settings(int timeoutMs = 30000) const {
    UpdateFlow::Settings s;
    s.appDir = app;
    s.currentVersion = QStringLiteral("1.21");
    s.publicKey = key.publicKey;
    s.oldManifest = oldManifest;
    s.processId = QCoreApplication::applicationPid();
    s.readTimeoutMs = timeoutMs;
    return s;
  }

  // Publishes a signed 1.22 (its statement says `version`) offered by a
  // version file naming `offered`.
  void publish(const std::vector<UpdatePackage::NewEntry>& entries = NewVersionEntries(),
               const QString& version = QStringLiteral("1.22"), const QByteArray& offered = "1.22") {
    const QString path = dir.path() + QStringLiteral("/made.zip");
    UpdatePackage::Create(path, entries);
    package = Read(path);
    QFile::remove(path);
    server.route(kPackage, {200, package, {}, -1, false});
    server.route(kPackage + ".statement", {200, StatementOf(package, version, key.secretKey), {}, -1, false});
    server.route(
        kCheckPath,
        {200, offered + "|" + server.base().toUtf8() + kPackage + "|新增公式|修正错误@@@@<p>page</p>", {}, -1, false});
  }
  QString checkUrl() const { return server.base() + QString::fromLatin1(kCheckPath); }
};

TEST(UpdateCheck, ReportsNewerLatestOrFailedWithTheServersWords) {
  struct Case {
    int status;
    QByteArray body;
    UpdateFlow::CheckResult result;
    const char* message;  // part of the error message
  };
  const Case cases[] = {
      {200, "1.3|http://x/p.zip|新@@@@", UpdateFlow::CheckResult::Newer, ""},
      {200, "1.21|http://x/p.zip@@@@", UpdateFlow::CheckResult::Latest, ""},
      {200, "1.2|http://x/p.zip@@@@", UpdateFlow::CheckResult::Latest, ""},
      {200, "1.22|http://x/p.zip", UpdateFlow::CheckResult::Failed, "结束标记"},
      {200, "1,22|http://x/p.zip@@@@", UpdateFlow::CheckResult::Failed, "1,22"},
      {404, "1.22|http://x/p.zip@@@@", UpdateFlow::CheckResult::Failed, "服务器回应 404 没有这个文件"},
      {500, "", UpdateFlow::CheckResult::Failed, "服务器回应 500 服务器内部错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    FlowFixture f;
    f.server.route(kCheckPath, {c.status, c.body, {}, -1});
    UpdateFlow flow(f.settings());
    UpdateFlow::CheckResult result{};
    QObject::connect(&flow, &UpdateFlow::checkFinished, [&](UpdateFlow::CheckResult r) { result = r; });
    flow.CheckForUpdate(f.checkUrl());
    ASSERT_TRUE(waitFor(flow, &UpdateFlow::checkFinished));
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(flow.errorMessage().contains(QString::fromUtf8(c.message))) << flow.errorMessage().toStdString();
  }
}

TEST(UpdateCheck, SendsItsUserAgentFollowsRedirectsKeepsCookiesAndEncodesTheAddress) {
  FlowFixture f;
  f.server.route("/moved",
                 {302, "", {{"Location", "/zb_users/upload/nimbrelle/update.php"}, {"Set-Cookie", "visit=1"}}, -1});
  f.server.route(kCheckPath, {200, "1.22|http://x/p.zip|说明@@@@", {}, -1});
  UpdateFlow flow(f.settings());
  flow.CheckForUpdate(f.server.base() + QStringLiteral("/moved?q=升级 1"));
  ASSERT_TRUE(waitFor(flow, &UpdateFlow::checkFinished));
  ASSERT_EQ(f.server.requests().size(), 1u);  // the query makes "/moved?…" unknown: 404
  EXPECT_EQ(f.server.requests()[0].path, "/moved?q=%E5%8D%87%E7%BA%A7%201");
  EXPECT_EQ(flow.UpdateCheckURL, f.server.base() + QStringLiteral("/moved?q=%E5%8D%87%E7%BA%A7%201"));

  UpdateFlow second(f.settings());
  second.CheckForUpdate(f.server.base() + QStringLiteral("/moved"));
  ASSERT_TRUE(waitFor(second, &UpdateFlow::checkFinished));
  ASSERT_EQ(f.server.requests().size(), 3u);
  EXPECT_EQ(f.server.requests()[2].path, kCheckPath);
  EXPECT_EQ(f.server.requests()[2].headers.value("user-agent"), "NimbrelleUpdate");
  EXPECT_EQ(f.server.requests()[2].headers.value("cookie"), "visit=1");
  EXPECT_EQ(second.info().whatNew, QStringList{QStringLiteral("说明")});
}

TEST(UpdateCheck, RefusesAddressesThatAreNotHttp) {
  FlowFixture f;
  for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "nonsense", ""}) {
    UpdateFlow flow(f.settings());
    UpdateFlow::CheckResult result{};
    QObject::connect(&flow, &UpdateFlow::checkFinished, [&](UpdateFlow::CheckResult r) { result = r; });
    flow.CheckForUpdate(QString::fromUtf8(address));
    EXPECT_TRUE(waitFor(flow, &UpdateFlow::checkFinished));
    EXPECT_EQ(result, UpdateFlow::CheckResult::Failed) << address;
    EXPECT_TRUE(flow.errorMessage().contains(QStringLiteral("升级地址"))) << address;
  }
  EXPECT_TRUE(f.server.requests().empty());
}

TEST(UpdateDownload, InstallsAndFillsTheProgressBarByItsScheme) {
  FlowFixture f;
  f.publish();
  UpdateFlow flow(f.settings());
  flow.CheckForUpdate(f.checkUrl());
  ASSERT_TRUE(waitFor(flow, &UpdateFlow::checkFinished));
  std::vector<std::pair<qint64, qint64>> steps;
  QObject::connect(&flow, &UpdateFlow::progress, [&](qint64 p, qint64 m) { steps.emplace_back(p, m); });
  UpdateFlow::UpdateResult result{};
  QObject::connect(&flow, &UpdateFlow::updateFinished, [&](UpdateFlow::UpdateResult r) { result = r; });
  flow.StartUpdate();
  ASSERT_TRUE(waitFor(flow, &UpdateFlow::updateFinished));
  ASSERT_EQ(result, UpdateFlow::UpdateResult::Installed) << flow.errorMessage().toStdString();

  const qint64 maximum = f.package.size() + 1000000;
  ASSERT_GE(steps.size(), 4u);
  for (const auto& [position, max] : steps) EXPECT_EQ(max, maximum);
  const size_t n = steps.size();
  EXPECT_EQ(steps[n - 4].first, f.package.size());
  EXPECT_EQ(steps[n - 3].first, f.package.size() + 450000);
  EXPECT_EQ(steps[n - 2].first, f.package.size() + 900000);
  EXPECT_EQ(steps[n - 1].first, maximum);
  const QString program = u'/' + UpdateTest::ProgramName(QStringLiteral("1.22"));
  if (Platform::kWindows) {
    // The files wait in "update" until update.bat moves them, once the
    // program has ended.
    EXPECT_EQ(Read(f.app + QStringLiteral("/update") + program), "#!/bin/sh\necho 1.22\n");
    EXPECT_TRUE(QFileInfo::exists(f.app + QStringLiteral("/update.bat")));
  } else {
    EXPECT_EQ(Read(f.app + program), "#!/bin/sh\necho 1.22\n");
    EXPECT_FALSE(QFileInfo::exists(f.app + QStringLiteral("/update")));
    EXPECT_TRUE(QFileInfo::exists(f.app + QStringLiteral("/update.sh")));
  }
  // The signed statement was asked for before the package.
  const auto& r = f.server.requests();
  EXPECT_TRUE(r[r.size() - 2].path.endsWith(".zip.statement"));
  EXPECT_TRUE(r[r.size() - 1].path.endsWith(".zip"));
}

TEST(UpdateDownload, FailuresBeforeInstallingLeaveTheFolderAsItWas) {
  struct Case {
    const char* what;
    std::function<void(FlowFixture&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"no signature on the server",
       [](FlowFixture& f) {
         f.server.route(kPackage + ".statement", {404, "", {}, -1, false});
       },
       "签名"},
      {"package changed on the server",
       [](FlowFixture& f) {
         QByteArray bytes = f.package;
         bytes[10] = char(bytes[10] ^ 0x20);
         f.server.route("/zb_users/upload/nimbrelle/nimbrelle-1.22.zip", {200, bytes, {}, -1});
       },
       "签名不正确"},
      {"package missing",
       [](FlowFixture& f) {
         f.server.route("/zb_users/upload/nimbrelle/nimbrelle-1.22.zip", {404, "", {}, -1});
       },
       "404"},
      {"read time-out",
       [](FlowFixture& f) {
         f.server.route("/zb_users/upload/nimbrelle/nimbrelle-1.22.zip", {200, f.package, {}, 100});
       },
       "没有收到"},
      {"a genuine 1.10 offered as 1.30",
       [](FlowFixture& f) {
         auto entries = NewVersionEntries();
         entries.front().name = QStringLiteral("nimbrelle-1.10");
         entries.back().data = Gbk({QStringLiteral("nimbrelle-1.10"), QStringLiteral("update.ini")});
         f.publish(entries, QStringLiteral("1.10"), "1.30");
       },
       "升级包是 1.10 版，不是服务器所说的 1.30 版"},
      {"a statement offered for another package",
       [](FlowFixture& f) {
         f.server.route(kPackage + ".statement",
                        {200, StatementOf(f.package + "x", QStringLiteral("1.22"), f.key.secretKey), {}, -1, false});
       },
       "签名不正确"},
      {"longer than stated, without a length, then silent",
       [](FlowFixture& f) {
         f.server.route(kPackage, {200, f.package + QByteArray(1 << 20, 'x'), {}, f.package.size() + (1 << 19), true});
       },
       "比签名声明的"},
      {"longer than stated, said in the headers",
       [](FlowFixture& f) {
         f.server.route(kPackage, {200, f.package + "x", {}, -1, false});
       },
       "比签名声明的"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlowFixture f;
    f.publish();
    c.spoil(f);
    const auto before = Snapshot(f.dir.path());
    UpdateFlow flow(f.settings(1000));
    flow.CheckForUpdate(f.checkUrl());
    ASSERT_TRUE(waitFor(flow, &UpdateFlow::checkFinished));
    UpdateFlow::UpdateResult result{};
    QObject::connect(&flow, &UpdateFlow::updateFinished, [&](UpdateFlow::UpdateResult r) { result = r; });
    flow.StartUpdate();
    ASSERT_TRUE(waitFor(flow, &UpdateFlow::updateFinished));
    EXPECT_EQ(result, UpdateFlow::UpdateResult::Failed);
    EXPECT_TRUE(flow.errorMessage().contains(QString::fromUtf8(c.message))) << flow.errorMessage().toStdString();
    EXPECT_EQ(Snapshot(f.dir.path()), before);
    // Nothing of the package is kept, not even in the temporary folder.
    EXPECT_TRUE(QDir::temp().entryList({QStringLiteral("nimbrelle-update-*")}, QDir::Files).isEmpty());
  }
}

TEST(UpdateDownload, APackageAboveTheCeilingIsNotRequested) {
  FlowFixture f;
  f.publish();
  UpdateFlow::Settings settings = f.settings();
  settings.maxPackageBytes = f.package.size() - 1;
  UpdateFlow flow(settings);
  flow.CheckForUpdate(f.checkUrl());
  ASSERT_TRUE(waitFor(flow, &UpdateFlow::checkFinished));
  flow.StartUpdate();
  ASSERT_TRUE(waitFor(flow, &UpdateFlow::updateFinished));
  EXPECT_TRUE(flow.errorMessage().contains(QStringLiteral("超过了"))) << flow.errorMessage().toStdString();
  EXPECT_FALSE(f.server.requests().back().path.endsWith(".zip"));
}

TEST(UpdateDownload, CancelDuringTheDownloadStopsAtOnceAndChangesNothing) {
  FlowFixture f;
  // A package of some size, of which the server sends a part and then waits.
  auto entries = NewVersionEntries();
  QByteArray noise(400000, Qt::Uninitialized);
  for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) >> 3 ^ i);
  entries.insert(entries.begin(), {QStringLiteral("big.bin"), noise, QString(), 0100644});
  f.publish(entries);
  f.server.route("/zb_users/upload/nimbrelle/nimbrelle-1.22.zip", {200, f.package, {}, 65536});
  const auto before = Snapshot(f.dir.path());
  UpdateFlow flow(f.settings());
  flow.CheckForUpdate(f.checkUrl());
  ASSERT_TRUE(waitFor(flow, &UpdateFlow::checkFinished));
  QObject::connect(&flow, &UpdateFlow::progress, [&](qint64 position, qint64) {
    if (position > 0) flow.Cancel();
  });
  UpdateFlow::UpdateResult result{};
  QObject::connect(&flow, &UpdateFlow::updateFinished, [&](UpdateFlow::UpdateResult r) { result = r; });
  flow.StartUpdate();
  ASSERT_TRUE(waitFor(flow, &UpdateFlow::updateFinished));  // long before the 30 s time-out
  EXPECT_EQ(result, UpdateFlow::UpdateResult::Cancelled);
  EXPECT_TRUE(flow.Bool_UserAbort);
  EXPECT_FALSE(flow.busy());
  EXPECT_EQ(Snapshot(f.dir.path()), before);
}

}  // namespace
