#include "BuildConfig.h"
#include "WindowTestSupport.h"
#include "session/AppStart.h"
#include "support/TestSupport.h"
#include "update/AboutInfo.h"
#include "update/ui/UnitAbout.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

using namespace WindowTest;

namespace {

// Shows the about box through the menu and returns its texts; the box is
// closed again as soon as it is on screen.
QStringList AboutTextsShown(TFormStormCalc& form) {
  QStringList texts;
  QTimer::singleShot(0, &form, [&form, &texts] {
    TFormAbout* about = form.aboutBox();
    if (!about) return;
    texts << about->windowTitle() << about->Label2->text() << about->Label_Version->text()
          << about->Label_FormulaNum->text() << about->Label_LastUpdateDate->text();
    about->accept();
  });
  Controls(form).Menu_About->trigger();
  return texts;
}

void WriteSettings(const QString& dataDir, const QByteArray& options) {
  TestSupport::WriteFile(dataDir + QStringLiteral("/quillot/Nimbrelle/options.ini"), "[OPTIONS]\r\n" + options);
}

// The user opens the menu "帮助(&H)".
void OpenHelpMenu(TFormStormCalc& form) {
  QMenu* help = form.findChild<QMenu*>(QStringLiteral("Help1"));
  ASSERT_NE(help, nullptr);
  emit help->aboutToShow();
}

TEST(HelpMenu, HelpOpensTheManualOfTheProgramFolder) {
  Window w;
  std::vector<QUrl> opened;
  w->setDocumentOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  w.Start();
  w.Menu_help1->trigger();
  EXPECT_TRUE(opened.empty()) << "no manual, nothing opens";

  TestSupport::WriteFile(w.appDir.path() + QStringLiteral("/软件说明书.pdf"), "%PDF-1.4\n");
  w.Menu_help1->trigger();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toLocalFile(), w.appDir.path() + QStringLiteral("/软件说明书.pdf"));
  EXPECT_TRUE(w.messages.empty());
}

// No program to open a PDF: the user learns why nothing opens and where the
// manual is.
TEST(HelpMenu, HelpWithoutAPdfViewerSaysSoAndWhereTheManualIs) {
  Window w;
  w->setDocumentOpener([](const QUrl&) { return false; });
  w.Start();
  const QString manual = w.appDir.path() + QStringLiteral("/软件说明书.pdf");
  TestSupport::WriteFile(manual, "%PDF-1.4\n");
  w.Menu_help1->trigger();
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].icon, QMessageBox::Information);
  EXPECT_EQ(w.messages[0].caption, QStringLiteral("提示"));
  EXPECT_TRUE(w.messages[0].text.startsWith(QStringLiteral("没有可以打开PDF文件的程序")))
      << w.messages[0].text.toStdString();
  EXPECT_TRUE(w.messages[0].text.contains(QDir::toNativeSeparators(manual))) << w.messages[0].text.toStdString();
}

TEST(HelpMenu, AboutBoxShowsTheFiguresOfTheLatestOpenDatabase) {
  Window w;
  w.Start();
  const QStringList first = AboutTextsShown(*w);
  ASSERT_EQ(first.size(), 5);
  EXPECT_EQ(first[0], QStringLiteral("关于"));
  EXPECT_EQ(first[1], QStringLiteral("Nimbrelle"));
  EXPECT_EQ(first[2], QStringLiteral("版本：Ver1.21"));
  EXPECT_EQ(first[3], QStringLiteral("公式总数：") + w->session().FormulaCount);
  EXPECT_NE(w->session().FormulaCount.toInt(), 0);
  EXPECT_EQ(first[4], QStringLiteral("最后更新：") + w->session().DataUpdateDate);
  TFormAbout* box = w->aboutBox();
  EXPECT_EQ(box->size(), QSize(249, 160));
  EXPECT_TRUE(box->Label2->font().bold());

  // The database is opened again (as after adding a formula), here on other
  // data: the same box shows the new figures.
  const QString other = w.dataDir.path() + QStringLiteral("/other.db");
  TestSupport::MakeDatabase(
      other,
      TestSupport::Schema() + TestSupport::Options(QStringLiteral("1.21"), QStringLiteral("2030-05-06")) +
          QStringList{TestSupport::StormRow(1, QStringLiteral("甲省"), QStringLiteral("甲市"), 4369,
                                            QStringLiteral("2011"), QStringLiteral("0.811"), QString(),
                                            QStringLiteral("8"), QStringLiteral("0.711"))},
      AppStart::DatabasePassword());
  w->session().CloseDatabase();
  w->session().paths.DatabaseFilePath = other;
  ASSERT_EQ(w->session().OpenDatabase().result, StormSession::OpenResult::Ok);
  const QStringList second = AboutTextsShown(*w);
  ASSERT_EQ(second.size(), 5);
  EXPECT_EQ(second[3], QStringLiteral("公式总数：1"));
  EXPECT_EQ(second[4], QStringLiteral("最后更新：2030-05-06"));
  EXPECT_EQ(w->aboutBox(), box) << "the box is made once and reused";
}

TEST(HelpMenu, LinkOpensTheMakersWebAddressFromTheSettings) {
  Window w;
  WriteSettings(w.dataDir.path(), "网址=https://maker.example.org/nimbrelle\r\n");
  std::vector<QUrl> opened;
  w->setDocumentOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  w.Start();
  QString link;
  QTimer::singleShot(0, &*w, [&] {
    link = w->aboutBox()->LinkLabel1->text();
    emit w->aboutBox()->LinkLabel1->linkActivated(QStringLiteral("https://maker.example.org/nimbrelle"));
    w->aboutBox()->accept();
  });
  w.Menu_About->trigger();
  EXPECT_TRUE(link.contains(QStringLiteral("https://maker.example.org/nimbrelle")));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://maker.example.org/nimbrelle")));
}

TEST(HelpMenu, GroupItemOpensTheJoinPageOrIsDisabledWithoutOne) {
  {
    Window w;
    WriteSettings(w.dataDir.path(), "QQ群=https://qm.qq.com/cgi-bin/qm/qr?idkey=00ff\r\n");
    std::vector<QUrl> opened;
    w->setDocumentOpener([&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    w.Start();
    OpenHelpMenu(*w);
    ASSERT_TRUE(w.Menu_AddQQ->isEnabled());
    w.Menu_AddQQ->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue(QStringLiteral("idkey")), QStringLiteral("00ff"));
  }
  {
    // An address the desktop must not be asked to open counts as none.
    Window w;
    WriteSettings(w.dataDir.path(), "QQ群=file:///usr/bin/xterm\r\n");
    w.Start();
    OpenHelpMenu(*w);
    EXPECT_FALSE(w.Menu_AddQQ->isEnabled());
  }
  if (QByteArray(NIMBRELLE_GROUP_URL_UTF8).isEmpty()) {
    Window w;
    w.Start();
    EXPECT_FALSE(w.Menu_AddQQ->isEnabled()) << "no address configured";
  }
}

}  // namespace

namespace {

TEST(AboutBox, ASystemInstallShowsWhereTheCustomFormulaFileIs) {
  TFormAbout box;
  box.SetTexts(AboutInfo::Make(QStringLiteral("1.21"), QStringLiteral("290"), QStringLiteral("2026-12-15"),
                               QStringLiteral("/opt/app/"), QStringLiteral("/opt/app/自定义暴雨强度公式.txt")));
  EXPECT_EQ(box.size(), QSize(249, 160));
  EXPECT_FALSE(box.Label_CustomFile->isVisibleTo(&box));

  const QString elsewhere = QStringLiteral("/home/someone/.local/share/quillot/Nimbrelle/自定义暴雨强度公式.txt");
  box.SetTexts(AboutInfo::Make(QStringLiteral("1.21"), QStringLiteral("290"), QStringLiteral("2026-12-15"),
                               QStringLiteral("/opt/nimbrelle/"), elsewhere));
  EXPECT_TRUE(box.Label_CustomFile->isVisibleTo(&box));
  EXPECT_TRUE(box.Label_CustomFile->text().endsWith(elsewhere));
  EXPECT_GT(box.height(), 160);
  EXPECT_GE(box.ButtonOK->geometry().top(), box.Label_CustomFile->geometry().bottom());
  EXPECT_LE(box.ButtonOK->geometry().bottom(), box.height());
}

}  // namespace

namespace {

// The program's licence and the third-party notices are a link away, once
// the notices file is beside the program (an installed copy).
TEST(AboutBox, LinksTheLicenceAndTheThirdPartyNotices) {
  QTemporaryDir app;
  TFormAbout box;
  std::vector<QUrl> opened;
  box.SetOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  box.SetTexts(AboutInfo::Make(QStringLiteral("1.21"), QStringLiteral("290"), QStringLiteral("2026-12-15"),
                               app.path() + u'/', app.path() + QStringLiteral("/自定义暴雨强度公式.txt")));
  EXPECT_FALSE(box.Label_Licence->isVisibleTo(&box)) << "no notices file, no link";

  const QString notices = app.path() + QStringLiteral("/THIRD-PARTY-NOTICES.txt");
  TestSupport::WriteFile(notices, "GPL-3.0-or-later\n");
  box.SetTexts(AboutInfo::Make(QStringLiteral("1.21"), QStringLiteral("290"), QStringLiteral("2026-12-15"),
                               app.path() + u'/', app.path() + QStringLiteral("/自定义暴雨强度公式.txt")));
  ASSERT_TRUE(box.Label_Licence->isVisibleTo(&box));
  EXPECT_TRUE(box.Label_Licence->text().contains(QStringLiteral("版权与许可")));
  EXPECT_EQ(box.size(), QSize(249, 160));
  EXPECT_FALSE(box.Label_Licence->geometry().intersects(box.ButtonOK->geometry()));
  emit box.Label_Licence->linkActivated(QStringLiteral("notices"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(notices));
}

}  // namespace
