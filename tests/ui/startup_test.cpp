// Window creation, the deferred start-up and shut-down.
#include "WindowTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace WindowTest;

TEST(MainWindowStart, WorkingDatabaseIsATempFileRemovedAtShutDown) {
  QString first;
  {
    Window w;
    first = w->session().paths.DatabaseFilePath;
    const QFileInfo info(first);
    ASSERT_TRUE(info.exists()) << first.toStdString();
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("tmp"))) << first.toStdString();
    EXPECT_EQ(QDir(info.absolutePath()).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    EXPECT_GT(info.size(), 0);
    w.Start();
  }
  EXPECT_FALSE(QFileInfo::exists(first));

  Window second;
  const QString next = second->session().paths.DatabaseFilePath;
  EXPECT_NE(next, first);
  EXPECT_TRUE(QFileInfo::exists(next));
  second.form.reset();
  EXPECT_FALSE(QFileInfo::exists(next));
}

TEST(MainWindowStart, WorkingFileIsRemovedEvenWhenTheLastStateCannotBeSaved) {
  Window w;
  w.Start();
  const QString working = w->session().paths.DatabaseFilePath;
  // A folder where the settings file should be: every save of it fails.
  ASSERT_TRUE(QDir().mkpath(w->session().paths.SettingsFilePath));
  w.form.reset();
  EXPECT_FALSE(QFileInfo::exists(working));
}

TEST(MainWindowStart, SettingsFolderIsCreatedWithOrWithoutATrailingSeparator) {
  for (const bool trailing : {false, true}) {
    QTemporaryDir app, data;
    const QString dataDir = data.path() + (trailing ? QStringLiteral("/") : QString());
    TFormStormCalc form(app.path(), dataDir);
    const QString expected = data.path() + QStringLiteral("/quillot/Nimbrelle/options.ini");
    EXPECT_EQ(form.session().paths.SettingsFilePath, expected) << "trailing separator: " << trailing;
    EXPECT_TRUE(QFileInfo(data.path() + QStringLiteral("/quillot/Nimbrelle")).isDir()) << "trailing: " << trailing;
    EXPECT_TRUE(form.session().paths.AppDir.endsWith(u'/'));
  }
}

TEST(MainWindowStart, StartUpListsTheProvincesAndRunsTheFirstChoice) {
  Window w;
  EXPECT_EQ(w.ListBoxProvince->count(), 0);
  w.Start();
  EXPECT_TRUE(w.messages.empty()) << w.messages.front().text.toStdString();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Nimbrelle(Ver1.21)"));
  ASSERT_GT(w.ListBoxProvince->count(), 0);
  EXPECT_EQ(Items(w.ListBoxProvince), w->session().view.provinces);
  EXPECT_EQ(w.ListBoxProvince->currentRow(), 0);
  EXPECT_TRUE(w.ListBoxProvince->item(0)->isSelected());
  // Rows are 1.5 times the 12-pixel font high.
  EXPECT_EQ(w.ListBoxProvince->visualItemRect(w.ListBoxProvince->item(0)).height(), 18);

  // The first province's cities, its first city and its formulas.
  ASSERT_GT(w.ListBoxCity->count(), 0);
  EXPECT_EQ(w.ListBoxCity->currentRow(), 0);
  EXPECT_TRUE(w.ComboBoxFormulaInCity->itemText(0).startsWith(QStringLiteral("公式一")));
  EXPECT_TRUE(w.Label_Notice->text().startsWith(QStringLiteral("共包括")));
  EXPECT_FALSE(w.Memo_Result->toPlainText().isEmpty());
}

TEST(MainWindowStart, MissingWorkingFileEndsTheProgramAfterItsMessage) {
  Window w;
  const QString settings = w->session().paths.SettingsFilePath;
  ASSERT_TRUE(QFile::remove(w->session().paths.DatabaseFilePath));
  w->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, kWaitMs)) << "the window stayed open";
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].caption, QStringLiteral("信息"));
  EXPECT_EQ(w.messages[0].text, QStringLiteral("程序文件损坏，请重新下载新程序文件！"));
  EXPECT_EQ(w.messages[0].icon, QMessageBox::Critical);
  w.form.reset();
  // A start that never reached the lists leaves the stored state alone.
  EXPECT_FALSE(QFileInfo::exists(settings));
}

TEST(MainWindowStart, AFailingCalculationShowsItsErrorAndLeavesTheMemoEmpty) {
  // A custom formula whose kind has no style: it cannot be evaluated.
  Window w({QStringLiteral("50001|测试省|测试市|1|2000|0.8|0|8|0.7")});
  w.Start();
  const int row = RowOf(w.ListBoxProvince, QStringLiteral("测试省"));
  ASSERT_GE(row, 0) << "the custom province is not listed";
  w.messages.clear();
  ClickRow(w.ListBoxProvince, row);
  EXPECT_EQ(w.ListBoxCity->currentItem() ? w.ListBoxCity->currentItem()->text() : QString(), QStringLiteral("测试市"));
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].caption, QStringLiteral("错误"));
  EXPECT_TRUE(w.messages[0].text.startsWith(QStringLiteral("出错："))) << w.messages[0].text.toStdString();
  EXPECT_EQ(w.messages[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(w.Memo_Result->toPlainText().isEmpty());
}

TEST(MainWindowStart, NextStartComesBackWhereTheUserLeft) {
  QTemporaryDir app, data;
  {
    auto first = std::make_unique<TFormStormCalc>(app.path(), data.path());
    const Controls firstControls(*first);
    first->setMessageSink(
        [](QMessageBox::Icon, const QString&, const QString& text) { ADD_FAILURE() << text.toStdString(); });
    first->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->startedUp(); }, kWaitMs));
    ClickRow(firstControls.ListBoxProvince, RowOf(firstControls.ListBoxProvince, QStringLiteral("江苏")));
    ClickRow(firstControls.ListBoxCity, RowOf(firstControls.ListBoxCity, QStringLiteral("南京")));
    QTest::keyClick(firstControls.ComboBoxFormulaInCity, Qt::Key_Down);
    ASSERT_EQ(firstControls.ComboBoxFormulaInCity->currentIndex(), 1);
    firstControls.EditRepeatYear->setText(QString());
    QTest::keyClick(firstControls.EditRepeatYear, Qt::Key_5);
    firstControls.menu_ShowAreaDefine->trigger();  // unchecked
  }
  TFormStormCalc second(app.path(), data.path());
  const Controls secondControls(second);
  second.setMessageSink(
      [](QMessageBox::Icon, const QString&, const QString& text) { ADD_FAILURE() << text.toStdString(); });
  second.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.startedUp(); }, kWaitMs));
  EXPECT_EQ(secondControls.ListBoxProvince->currentItem()->text(), QStringLiteral("江苏"));
  EXPECT_EQ(secondControls.ListBoxCity->currentItem()->text(), QStringLiteral("南京"));
  EXPECT_EQ(secondControls.ComboBoxFormulaInCity->currentIndex(), 1);
  EXPECT_EQ(secondControls.EditRepeatYear->text(), QStringLiteral("5"));
  EXPECT_FALSE(secondControls.menu_ShowAreaDefine->isChecked());
  EXPECT_EQ(second.session().InputData.A_重现期, 5.0);
  EXPECT_FALSE(secondControls.Memo_Result->toPlainText().isEmpty());
}

TEST(MainWindowStart, ErrorWhileRestoringShowsOneBoxAndTheListsStayUsable) {
  // The stored province has a custom formula the evaluator cannot read: its
  // calculation fails.
  Window w({QStringLiteral("50001|测试省|测试市|4369|1|2||3|x")});
  TestSupport::WriteFile(w->session().paths.SettingsFilePath, QStringLiteral("[LASTDATA]\r\n省=测试省\r\n").toUtf8());
  w.Start();
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].caption, QStringLiteral("错误"));
  EXPECT_TRUE(w.messages[0].text.startsWith(QStringLiteral("出错："))) << w.messages[0].text.toStdString();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Nimbrelle(Ver1.21)"));

  w.messages.clear();
  ClickRow(w.ListBoxProvince, RowOf(w.ListBoxProvince, QStringLiteral("江苏")));
  EXPECT_TRUE(w.messages.empty());
  EXPECT_GE(RowOf(w.ListBoxCity, QStringLiteral("南京")), 0);
  EXPECT_FALSE(w.Memo_Result->toPlainText().isEmpty());
}

TEST(MainWindowStart, ABadLineOfTheFirstCityIsSkippedAndTheStoredStateRestored) {
  // A line of the first province's first city that cannot be read: it is
  // skipped with one warning, and the start-up goes on to the stored state.
  const QString badLine = QStringLiteral("50001|安徽|合肥|abc|1000|0.5||10|0.7");
  const QByteArray stored = QStringLiteral("[LASTDATA]\r\n省=江苏\r\n市=南京\r\n公式编号=1\r\n重现期=5\r\n").toUtf8();
  Window w({badLine});
  const QString settings = w->session().paths.SettingsFilePath;
  TestSupport::WriteFile(settings, stored);
  w.Start();
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(w.messages[0].text.contains(QStringLiteral("第1行已跳过"))) << w.messages[0].text.toStdString();
  EXPECT_EQ(w.ListBoxCity->currentItem() ? w.ListBoxCity->currentItem()->text() : QString(), QStringLiteral("南京"));
  EXPECT_EQ(w.EditRepeatYear->text(), QStringLiteral("5"));
  EXPECT_FALSE(w.Memo_Result->toPlainText().isEmpty());
  // The skipped line stays in the file as it was.
  EXPECT_TRUE(
      TestSupport::ReadFile(w.appDir.path() + QStringLiteral("/自定义暴雨强度公式.txt")).contains(badLine.toUtf8()));
}

TEST(MainWindowStart, UnusableWorkingDatabaseEndsTheProgram) {
  struct Row {
    const char* what;
    std::function<void(const QString& path)> spoil;
    bool message;  // a wrong data version ends the program without one
  };
  const Row rows[] = {
      {"not a database", [](const QString& path) { TestSupport::WriteFile(path, QByteArray(4096, 'x')); }, true},
      {"another data version",
       [](const QString& path) {
         QFile::remove(path);
         TestSupport::MakeDatabase(path, TestSupport::Schema() + TestSupport::Options(QStringLiteral("1.20")),
                                   AppStart::DatabasePassword());
       },
       false},
  };
  for (const Row& row : rows) {
    Window w;
    const QString working = w->session().paths.DatabaseFilePath;
    row.spoil(working);
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, kWaitMs)) << row.what << ": the window stayed open";
    if (row.message) {
      ASSERT_EQ(w.messages.size(), 1u) << row.what;
      EXPECT_EQ(w.messages[0].caption, QStringLiteral("错误")) << row.what;
      EXPECT_TRUE(w.messages[0].text.startsWith(QStringLiteral("出错："))) << row.what;
    } else {
      EXPECT_TRUE(w.messages.empty()) << row.what << ": " << w.messages.front().text.toStdString();
    }
    const QString settings = w->session().paths.SettingsFilePath;
    w.form.reset();
    EXPECT_FALSE(QFileInfo::exists(working)) << row.what;
    EXPECT_FALSE(QFileInfo::exists(settings)) << row.what;
  }
}
