// Adding a formula with "分享更健康" ticked, in the window, against servers on
// 127.0.0.1: the reply is shown, a failed share is reported and the formula
// stays saved and selected.
#include "WindowTestSupport.h"
#include "base/Platform.h"
#include "edit/ShareFormula.h"
#include "edit/ui/UnitAddModifyFormula.h"
#include "session/AppStart.h"
#include "session/SettingsFile.h"
#include "store/ZipArchive.h"
#include "support/ShareTestSupport.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>

using namespace WindowTest;
using namespace ShareTestSupport;

namespace {

void WriteSettings(const Window& w, const QString& server, const QString& phone = QString()) {
  SettingsFile ini(AppStart::BuildSettingsFilePath(w.dataDir.path() + u'/'));
  ini.writeString(QStringLiteral("OPTIONS"), QStringLiteral("服务器"), server);
  if (!phone.isEmpty()) ini.writeString(QStringLiteral("OPTIONS"), QStringLiteral("手机"), phone);
  ini.save();
}

// Runs the add dialog as a user who types a formula and ticks the box.
void AddSharedFormula(Window& w, const QString& memo) {
  w->setDialogRunner([memo](TFormAddModifyFormula& dialog) {
    FormulaFormValues v = FormulaEditor::AddPresets();
    v.province = QStringLiteral("测试省");
    v.city = QStringLiteral("测试市");
    v.a1 = QStringLiteral("2001");
    v.second = QStringLiteral("0.811");
    v.b = QStringLiteral("8");
    v.n = QStringLiteral("0.711");
    dialog.setValues(v);
    dialog.CheckBoxShare->setChecked(true);
    dialog.EditMemo->setText(memo);
    return int(QDialog::Accepted);
  });
  w->buttonAddClick();
}

QString SelectedProvince(Window& w) {
  auto* item = w.ListBoxProvince->currentItem();
  return item ? item->text() : QString();
}

}  // namespace

TEST(ShareWindowTest, TheReplyIsShownAndThePackageHoldsTheNewLine) {
  SKIP_WITHOUT_SERVER_PROGRAM();
  ServerProcess server;
  ASSERT_TRUE(server.running()) << server.output().toStdString();
  Window w;
  WriteSettings(w, server.url(), QStringLiteral("13900000000"));
  w.Start();
  AddSharedFormula(w, QStringLiteral("你好"));

  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].caption, QStringLiteral("信息"));
  EXPECT_EQ(w.messages[0].text, QStringLiteral("分享成功，谢谢！"));
  EXPECT_EQ(SelectedProvince(w), QStringLiteral("测试省"));

  const QStringList packages = server.storedPackages();
  ASSERT_EQ(packages.size(), 1);
  EXPECT_TRUE(packages.first().endsWith(QStringLiteral("/13900000000.zip")));
  ZipArchive archive(packages.first());
  Platform::CodePageDecoder gbk(Platform::kGbk);
  const QString info = gbk.decode(archive.read(QStringLiteral("信息.txt")));
  EXPECT_TRUE(info.startsWith(QStringLiteral("手机=13900000000\r\n留言=你好\r\n出处=\r\n"))) << info.toStdString();
  EXPECT_TRUE(info.endsWith(QStringLiteral("|测试省|测试市|4369|2001|0.811||8|0.711\r\n"))) << info.toStdString();
}

TEST(ShareWindowTest, AFailedShareIsReportedAndTheFormulaStaysSaved) {
  Window w;
  WriteSettings(w, QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort()));
  w.Start();
  AddSharedFormula(w, QString());
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].icon, QMessageBox::Critical);
  EXPECT_EQ(w.messages[0].caption, QStringLiteral("错误"));
  EXPECT_TRUE(w.messages[0].text.startsWith(QStringLiteral("出错：无法连接服务器")))
      << w.messages[0].text.toStdString();
  // The reload ran: the new province is listed and chosen.
  EXPECT_EQ(SelectedProvince(w), QStringLiteral("测试省"));
  EXPECT_EQ(w.ListBoxCity->currentItem()->text(), QStringLiteral("测试市"));
}

TEST(ShareWindowTest, CancelInTheProgressWindowStopsTheUpload) {
  CannedServer silent{QByteArray()};  // never answers
  Window w;
  WriteSettings(w, silent.url());
  w.Start();
  bool sawProgress = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* progress = w->findChild<QProgressDialog*>(QStringLiteral("ShareProgressDialog"));
    if (!progress || !progress->isVisible() || silent.lastRequest().isEmpty()) return;
    sawProgress = progress->isModal() && !progress->labelText().isEmpty();
    auto* button = progress->findChild<QPushButton*>();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("取消"));
    button->click();
  });
  poll.start(20);
  AddSharedFormula(w, QString());
  poll.stop();
  EXPECT_TRUE(sawProgress);
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].caption, QStringLiteral("提示"));
  EXPECT_EQ(w.messages[0].text, QStringLiteral("分享已取消"));
  EXPECT_EQ(SelectedProvince(w), QStringLiteral("测试省"));
}

TEST(ShareWindowTest, TheSharingAreaSaysTheCustomFormulasGoWithIt) {
  Window w;
  w.Start();
  w->setDialogRunner([](TFormAddModifyFormula& dialog) {
    dialog.CheckBoxShare->setChecked(true);
    EXPECT_TRUE(dialog.LabelSharePrivacy->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.LabelSharePrivacy->text(), kSharePrivacyNotice);
    return int(QDialog::Rejected);
  });
  w->buttonAddClick();
  EXPECT_TRUE(w.messages.empty());
}
