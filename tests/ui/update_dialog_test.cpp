// "检查更新..." and the 自动升级 dialog against a server of the test on
// 127.0.0.1: what the user sees, "升级" pressed by the test, cancel.
#include "WindowTestSupport.h"
#include "session/AppStart.h"
#include "session/SettingsFile.h"
#include "update/UpdateTestSupport.h"
#include "update/ui/UnitUpdate.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

using namespace WindowTest;

namespace {

const QByteArray kCheckPath = "/zb_users/upload/nimbrelle/update.php";
const QByteArray kPackagePath = "/zb_users/upload/nimbrelle/nimbrelle-1.22.zip";

struct DialogFixture {
  UpdateTest::HttpFixture server;
  QTemporaryDir dir;
  QString app = dir.path() + QStringLiteral("/program");
  QStringList oldManifest = UpdateTest::MakeOldVersion(app);
  UpdateSignature::KeyPair key = UpdateSignature::Generate();
  std::vector<Message> messages;
  bool installedHandlerRan = false;
  UpdateInstaller::Result installed;

  DialogFixture() {
    const QString zip = dir.path() + QStringLiteral("/made.zip");
    UpdatePackage::Create(zip, UpdateTest::NewVersionEntries());
    const QByteArray package = UpdateTest::Read(zip);
    server.route(kPackagePath, {200, package, {}, -1});
    server.route(kPackagePath + ".statement",
                 {200, UpdateTest::StatementOf(package, QStringLiteral("1.22"), key.secretKey), {}, -1});
    server.route(kCheckPath,
                 {200, ("1.22|" + server.base() + kPackagePath + "|新增公式\r\n修正错误@@@@").toUtf8(), {}, -1});
  }

  // A dialog as the main window makes it, with recorded messages and the
  // test's key and finishing step.
  TFormUpdate* dialog() {
    UpdateFlow::Settings settings;
    settings.appDir = app;
    settings.publicKey = key.publicKey;
    settings.oldManifest = oldManifest;
    auto* d = new TFormUpdate(settings);
    d->setMessageSink([this](QMessageBox::Icon icon, const QString& caption, const QString& text) {
      messages.push_back({icon, caption, text});
    });
    d->setInstalledHandler([this](const UpdateInstaller::Result& r) {
      installedHandlerRan = true;
      installed = r;
    });
    return d;
  }
  QString checkUrl() const { return server.base() + QString::fromLatin1(kCheckPath); }
};

TEST(UpdateDialog, ShowsWhatIsNewAndInstallsWhenUpgradeIsPressed) {
  DialogFixture f;
  QPointer<TFormUpdate> d = f.dialog();
  d->CheckForUpdate(f.checkUrl());
  ASSERT_TRUE(QTest::qWaitFor([&] { return d && d->Button_OK->isEnabled(); }, kWaitMs));
  EXPECT_TRUE(d->isVisible());

  EXPECT_EQ(d->windowTitle(), QStringLiteral("自动升级"));
  EXPECT_EQ(d->size(), QSize(314, 271));
  EXPECT_EQ(d->GroupBox1->title(), QStringLiteral("更新内容"));
  EXPECT_EQ(d->Memo_WhatNew->toPlainText(), QStringLiteral("新增公式\n修正错误\n"));
  EXPECT_TRUE(d->Memo_WhatNew->isReadOnly());
  EXPECT_EQ(d->Button_OK->text(), QStringLiteral("升级"));
  EXPECT_TRUE(d->Button_OK->isDefault());
  EXPECT_EQ(d->Button_Cancle->text(), QStringLiteral("取消"));
  EXPECT_EQ(d->ProgressBar1->value(), 0);
  EXPECT_TRUE(f.messages.empty());

  d->Button_OK->click();
  EXPECT_FALSE(d->Button_OK->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.installedHandlerRan || f.messages.size() > 1; }, kWaitMs));
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0].caption, QStringLiteral("提示"));
  EXPECT_EQ(f.messages[0].text,
            QStringLiteral("防护软件可能影响自动升级\r\n如不能正常升级，请关闭防护软件或直接到网站下载"));
  EXPECT_EQ(d->ProgressBar1->value(), d->ProgressBar1->maximum());
  EXPECT_EQ(f.installed.newProgramFile, f.app + QStringLiteral("/nimbrelle-1.22"));
  EXPECT_TRUE(QFileInfo::exists(f.installed.scriptPath));
  EXPECT_FALSE(QFileInfo::exists(f.app + QStringLiteral("/update")));
  delete d;
}

TEST(UpdateDialog, LatestVersionOrAFailedCheckIsAMessageAndNoDialog) {
  struct Case {
    QByteArray body;
    QMessageBox::Icon icon;
    const char* caption;
    const char* text;
  };
  const Case cases[] = {
      {"1.21|http://x/p.zip@@@@", QMessageBox::Information, "提示", "已经是最新版本了"},
      {"1.22|http://x/p.zip", QMessageBox::Critical, "错误", "出错：服务器返回的版本信息有误（缺少结束标记）"},
  };
  for (const Case& c : cases) {
    DialogFixture f;
    f.server.route(kCheckPath, {200, c.body, {}, -1});
    QPointer<TFormUpdate> d = f.dialog();
    d->CheckForUpdate(f.checkUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d; }, kWaitMs)) << "the dialog stayed";  // freed once the check is over
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0].icon, c.icon);
    EXPECT_EQ(f.messages[0].caption, QString::fromUtf8(c.caption));
    EXPECT_EQ(f.messages[0].text, QString::fromUtf8(c.text));
  }
}

TEST(UpdateDialog, CancelDuringTheDownloadClosesWithoutAMessageAndChangesNothing) {
  DialogFixture f;
  // A signed package of some size, of which the server sends a part and then waits.
  QByteArray noise(400000, Qt::Uninitialized);  // random: the zip cannot shrink it
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  auto entries = UpdateTest::NewVersionEntries();
  entries.insert(entries.begin(), {QStringLiteral("big.bin"), noise, QString(), 0100644});
  const QString zip = f.dir.path() + QStringLiteral("/big.zip");
  UpdatePackage::Create(zip, entries);
  const QByteArray big = UpdateTest::Read(zip);
  QFile::remove(zip);
  f.server.route(kPackagePath, {200, big, {}, 65536, false});  // part, then silence
  f.server.route(kPackagePath + ".statement",
                 {200, UpdateTest::StatementOf(big, QStringLiteral("1.22"), f.key.secretKey), {}, -1, false});
  const auto before = UpdateTest::Snapshot(f.dir.path());
  QPointer<TFormUpdate> d = f.dialog();
  d->CheckForUpdate(f.checkUrl());
  // The dialog shows at once; "升级" waits for the check.
  ASSERT_TRUE(QTest::qWaitFor([&] { return d && d->Button_OK->isEnabled(); }, kWaitMs));
  d->Button_OK->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return d->ProgressBar1->value() > 0; }, kWaitMs));
  EXPECT_EQ(d->ProgressBar1->maximum(), big.size() + 1000000);
  d->Button_Cancle->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !d; }, kWaitMs));
  EXPECT_EQ(f.messages.size(), 1u);  // only the notice before the download
  EXPECT_FALSE(f.installedHandlerRan);
  EXPECT_EQ(UpdateTest::Snapshot(f.dir.path()), before);
}

TEST(UpdateDialog, AFinishedUpdateStartsTheNewProgramAndTheScriptAndEndsTheProgram) {
  QTemporaryDir dir;
  UpdateInstaller::Result result;
  result.newProgramFile = dir.path() + QStringLiteral("/nimbrelle-1.22");
  result.scriptPath = dir.path() + QStringLiteral("/update.sh");
  UpdateTest::Write(result.newProgramFile, "#!/bin/sh\necho started > \"$(dirname \"$0\")/program-ran\"\n");
  QFile::setPermissions(result.newProgramFile, QFile::permissions(result.newProgramFile) | QFile::ExeOwner);
  UpdateTest::Write(result.scriptPath, "echo ran > \"$(dirname \"$0\")/script-ran\"\n");
  QWidget mainWindow;
  mainWindow.show();
  TFormUpdate::StartNewVersion(result, &mainWindow);
  EXPECT_TRUE(mainWindow.isVisible());  // the bar shows full for a moment first
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mainWindow.isVisible(); }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(dir.path() + QStringLiteral("/program-ran")); }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(dir.path() + QStringLiteral("/script-ran")); }, kWaitMs));
}

// A server that takes its time: the dialog says at once that the check runs
// and can be cancelled, which ends it without a message.
TEST(UpdateDialog, TheCheckShowsAtOnceAndCanBeCancelled) {
  QTcpServer silent;  // accepts, reads, never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  std::vector<std::unique_ptr<QTcpSocket>> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = silent.nextPendingConnection()) held.emplace_back(s);
  });
  DialogFixture f;
  QPointer<TFormUpdate> d = f.dialog();
  d->CheckForUpdate(
      QStringLiteral("http://127.0.0.1:%1/zb_users/upload/nimbrelle/update.php").arg(silent.serverPort()));
  ASSERT_TRUE(d->isVisible());
  EXPECT_EQ(d->Memo_WhatNew->toPlainText(), QStringLiteral("正在检查更新…"));
  EXPECT_FALSE(d->Button_OK->isEnabled());
  EXPECT_TRUE(d->Button_Cancle->isEnabled());
  EXPECT_EQ(d->size(), QSize(314, 271));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !held.empty(); }, kWaitMs));
  QTest::mouseClick(d->Button_Cancle, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !d; }, kWaitMs)) << "the dialog stayed";
  QTest::qWait(50);
  EXPECT_TRUE(f.messages.empty());
}

// Closing the program while the check waits for a server that never answers.
TEST(UpdateDialog, ClosingTheMainWindowDuringAPendingCheckIsQuiet) {
  QTcpServer silent;  // accepts, reads, never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  std::vector<std::unique_ptr<QTcpSocket>> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = silent.nextPendingConnection()) held.emplace_back(s);
  });
  Window w;
  SettingsFile ini(AppStart::BuildSettingsFilePath(w.dataDir.path()));
  ini.writeString(QStringLiteral("OPTIONS"), QStringLiteral("服务器"),
                  QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
  ini.save();
  w.Start();
  w.messages.clear();
  auto* item = w->findChild<QAction*>(QStringLiteral("Menu_CheckUpdate"));
  ASSERT_NE(item, nullptr);
  item->trigger();
  EXPECT_EQ(w->cursor().shape(), Qt::BusyCursor);  // from the first moment
  ASSERT_TRUE(QTest::qWaitFor([&] { return !held.empty(); }, kWaitMs));
  QTest::qWait(100);
  EXPECT_EQ(w->cursor().shape(), Qt::BusyCursor);
  w->close();
  w.form.reset();
  QTest::qWait(100);
  EXPECT_TRUE(w.messages.empty());
}

TEST(UpdateDialog, MenuItemAsksTheServerOfTheSettings) {
  UpdateTest::HttpFixture server;
  server.route(kCheckPath, {200, "1.21|http://x/p.zip@@@@", {}, -1});
  Window w;
  SettingsFile ini(AppStart::BuildSettingsFilePath(w.dataDir.path()));
  ini.writeString(QStringLiteral("OPTIONS"), QStringLiteral("服务器"), server.base());
  ini.save();
  w.Start();
  w.messages.clear();
  auto* item = w->findChild<QAction*>(QStringLiteral("Menu_CheckUpdate"));
  ASSERT_NE(item, nullptr);
  item->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.messages.empty(); }, kWaitMs));
  EXPECT_EQ(w.messages[0].text, QStringLiteral("已经是最新版本了"));
  EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);  // the check is over
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.value("user-agent"), "NimbrelleUpdate");
}

}  // namespace
