// The main window's add, modify and delete commands, run as the user runs
// them: the dialog filled and confirmed, the question answered.
#include "WindowTestSupport.h"
#include "base/Platform.h"
#include "common/ui/BalloonHint.h"
#include "edit/ui/UnitAddModifyFormula.h"
#include "store/CustomFormulaFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringEncoder>

using namespace WindowTest;

namespace {

// Built from the window's own appDir, not from session().paths, so it still names the original
// file while a test points the session at another path.
QString customPath(const Window& w) { return w.appDir.path() + QStringLiteral("/自定义暴雨强度公式.txt"); }

// With no current row this gives an empty string, so a comparison fails with readable text instead
// of dereferencing null.
QString selected(const QListWidget* list) { return list->currentItem() ? list->currentItem()->text() : QString(); }

// The province is clicked before the city is looked up, because the city list holds the cities of
// the chosen province. RowOf gives -1 for a missing name. The ASSERTs return from this helper
// alone: after a failure the calling test still runs on, with whatever was selected before.
void choose(Window& w, const QString& province, const QString& city) {
  const int p = RowOf(w.ListBoxProvince, province);
  ASSERT_GE(p, 0) << province.toStdString();
  ClickRow(w.ListBoxProvince, p);
  const int c = RowOf(w.ListBoxCity, city);
  ASSERT_GE(c, 0) << city.toStdString();
  ClickRow(w.ListBoxCity, c);
}

// Null when no action below the owner has this object name. The callers dereference the result at
// once, so a renamed menu action has to be renamed in these tests too.
QAction* action(QWidget* owner, const char* name) { return owner->findChild<QAction*>(QString::fromLatin1(name)); }

// Fills the dialog as the user types and presses OK.
std::function<int(TFormAddModifyFormula&)> typeAndConfirm(const FormulaFormValues& v) {
  // The values are captured by copy, so the runner can stay set in the window after the caller's
  // struct has changed or gone.
  return [v](TFormAddModifyFormula& d) {
    d.ComboBoxType_DanWei->setCurrentIndex(v.unitItem);
    d.ComboBoxType_YangShi->setCurrentIndex(v.styleItem);
    d.ComboBoxType_DuiShu->setCurrentIndex(v.logItem);
    // When a formula is modified the dialog disables province and city. They are then left as the
    // dialog filled them, and a caller may leave them blank in the values.
    if (d.EditProvince->isEnabled()) d.EditProvince->setText(v.province);
    if (d.EditCity->isEnabled()) d.EditCity->setText(v.city);
    d.Edit_a1_1->setText(v.a1);
    // One field serves two coefficients: it is c in style one and a1c in style two, so the style
    // list decides where this text ends up in the saved line.
    d.Edit_c_1->setText(v.second);
    d.Edit_b_1->setText(v.b);
    d.Edit_n_1->setText(v.n);
    d.show();
    // No exec() runs here, so nothing else clears an earlier result. 0 is QDialog::Rejected: if
    // the OK handler refuses the entries and does not close the dialog, the runner reports a
    // cancel.
    d.setResult(0);
    d.ButtonOKClick();
    const int result = d.result();
    // Accepting a dialog hides it already; this covers the case where the OK handler left it open.
    d.hide();
    return result;
  };
}

}  // namespace

// Adds twice for the same new city, once by the button and once by the menu, and follows the
// formula through the lists, the report and the file. The expected q belongs to P=2 and t=10:
// 2011(1+0.811 lg 2) = 2501.96, divided by 18^0.711 = 7.807, gives 320.465.
TEST(EditCommands, AddingForAnUnknownProvinceAndCityListsSelectsAndCalculatesIt) {
  Window w;
  w.Start();
  FormulaFormValues v;
  // The spaces around the name are deliberate: the province list must show it without them.
  v.province = QStringLiteral(" 测试省 ");
  v.city = QStringLiteral("测试市");
  v.a1 = QStringLiteral("2011");
  v.second = QStringLiteral("0.811");
  v.b = QStringLiteral("8");
  v.n = QStringLiteral("0.711");
  bool sawAddPresets = false;
  // The presets are read before typeAndConfirm overwrites them. The flag starts as false, so the
  // check after the click also fails if the dialog is never run.
  w->setDialogRunner([&](TFormAddModifyFormula& d) {
    sawAddPresets = d.windowTitle() == QStringLiteral("添加") && d.EditProvince->isEnabled() &&
                    d.EditProvince->text().isEmpty() && d.Edit_a1_1->text().isEmpty() &&
                    d.ComboBoxType_DanWei->currentIndex() == 0;
    return typeAndConfirm(v)(d);
  });
  w.buttonAdd->click();
  EXPECT_TRUE(sawAddPresets);
  EXPECT_TRUE(w.messages.empty());

  EXPECT_EQ(selected(w.ListBoxProvince), QStringLiteral("测试省"));
  EXPECT_EQ(selected(w.ListBoxCity), QStringLiteral("测试市"));
  EXPECT_EQ(w.ComboBoxFormulaInCity->currentText(), QStringLiteral("公式一 自定义"));
  EXPECT_TRUE(w.Memo_Result->toPlainText().contains(QStringLiteral("暴雨强度q = 320.465(L/S.ha)")))
      << w.Memo_Result->toPlainText().toStdString();
  // The empty field between 0.811 and 8 is a1c, which a style one formula does not use.
  EXPECT_TRUE(TestSupport::ReadFile(customPath(w)).endsWith("|4369|2011|0.811||8|0.711\r\n"));

  // The menu item adds too, and the next formula takes the next id.
  w->setDialogRunner(typeAndConfirm(v));
  action(w.form.get(), "Menu_AddFormula")->trigger();
  EXPECT_EQ(w.ComboBoxFormulaInCity->currentText(), QStringLiteral("公式二 自定义"));
  // The first add took 50001, so the second one, though its values are the same, is a formula of
  // its own and not a replacement.
  EXPECT_EQ(w->session().CurrentFormula()->id, QStringLiteral("50002"));
}

// A modified database formula is written to the custom file under its old id. The city then lists
// the replacement last, at index 1 of 2, and it must be the selected one although its position has
// changed.
TEST(EditCommands, ModifyingADatabaseFormulaKeepsItsIdAndSelectsTheReplacement) {
  Window w;
  w.Start();
  choose(w, QStringLiteral("吉林"), QStringLiteral("长春"));
  ASSERT_EQ(w->session().CurrentFormula()->id, QStringLiteral("7000"));
  FormulaFormValues presets;
  // The presets are copied out and checked after the click, where the empty starting values would
  // show that the runner was not called. The EXPECTs inside run only if it is.
  w->setDialogRunner([&](TFormAddModifyFormula& d) {
    presets = d.values();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("修改"));
    EXPECT_FALSE(d.EditProvince->isEnabled());
    EXPECT_FALSE(d.EditCity->isEnabled());
    // Starting from the presets changes b alone, from 5.6 to 2; the report's (t+2) then proves
    // that the new coefficient is in use.
    FormulaFormValues changed = presets;
    changed.b = QStringLiteral("2");
    return typeAndConfirm(changed)(d);
  });
  w.ButtonModify->click();
  EXPECT_EQ(presets.province, QStringLiteral("吉林"));
  EXPECT_EQ(presets.city, QStringLiteral("长春"));
  EXPECT_EQ(presets.a1, QStringLiteral("1112.22"));
  EXPECT_EQ(presets.second, QStringLiteral("0.960"));
  EXPECT_EQ(presets.b, QStringLiteral("5.6"));

  EXPECT_EQ(selected(w.ListBoxCity), QStringLiteral("长春"));
  EXPECT_EQ(w.ComboBoxFormulaInCity->count(), 2);
  EXPECT_EQ(w.ComboBoxFormulaInCity->currentIndex(), 1);
  EXPECT_EQ(w.ComboBoxFormulaInCity->currentText(), QStringLiteral("公式二 自定义"));
  EXPECT_EQ(w->session().CurrentFormula()->id, QStringLiteral("7000"));
  EXPECT_TRUE(w.Memo_Result->toPlainText().contains(QStringLiteral("(t+2)")))
      << w.Memo_Result->toPlainText().toStdString();
  // The id is at the very start of the file: no byte order mark and no highest-id line comes
  // before it here.
  EXPECT_TRUE(TestSupport::ReadFile(customPath(w)).startsWith("7000|"));
}

// Opens the dialog on two kinds of formula and saves each unchanged, so the lists must be preset
// from the kind and then lead back to the same kind. The same runner serves both dialogs and
// collects what each one showed.
TEST(EditCommands, ModifyPresetsTheListsFromTheKind) {
  // mm/h style one ln; style two q lg with its a1c.
  Window w({QStringLiteral("50001|新省|新市|8498|20|0.5||10|0.7"),
            QStringLiteral("50002|新省|新市|4625|2011||1632|8|0.711")});
  w.Start();
  choose(w, QStringLiteral("新省"), QStringLiteral("新市"));

  std::vector<FormulaFormValues> seen;
  std::vector<QString> unitTexts;
  w->setDialogRunner([&](TFormAddModifyFormula& d) {
    // Must come before the placeholder check, which tells the dialogs apart by the size: 1 is the
    // style one formula with C, 2 the style two formula with 167A1C.
    seen.push_back(d.values());
    unitTexts.push_back(d.ComboBoxType_DanWei->currentText());
    EXPECT_EQ(d.Edit_c_1->placeholderText(), seen.size() == 1 ? QStringLiteral("C") : QStringLiteral("167A1C"));
    return typeAndConfirm(seen.back())(d);  // saved unchanged
  });
  w.ButtonModify->click();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(unitTexts[0], QStringLiteral("暴雨强度 i (mm/h)"));
  EXPECT_EQ(seen[0].styleItem, 0);
  EXPECT_EQ(seen[0].logItem, 1);

  // The saved line moved 50001 to the end: 50002 now comes first.
  EXPECT_EQ(w.ComboBoxFormulaInCity->currentIndex(), 1);
  w.ComboBoxFormulaInCity->setCurrentIndex(0);
  // Qt sends activated() when the user picks an entry, not on setCurrentIndex(), so the test emits
  // it to stand for the user's choice.
  emit w.ComboBoxFormulaInCity->activated(0);
  ASSERT_EQ(w->session().CurrentFormula()->id, QStringLiteral("50002"));
  w.ButtonModify->click();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].unitItem, 0);
  EXPECT_EQ(seen[1].styleItem, 1);
  // In style two the field holds a1c, 1632, and not the empty c that comes before it in the line.
  EXPECT_EQ(seen[1].second, QStringLiteral("1632"));
  // Saved again: c empty, a1c filled.
  EXPECT_TRUE(TestSupport::ReadFile(customPath(w)).endsWith("50002|新省|新市|4625|2011||1632|8|0.711\r\n"));
  EXPECT_EQ(w->session().CurrentFormula()->id, QStringLiteral("50002"));
}

// The question must quote the formula in full before anything is deleted. Afterwards the province
// stays in its list though it has no city left.
TEST(EditCommands, DeletingTheOnlyFormulaOfACustomCityRemovesTheCityNotTheProvince) {
  Window w({QStringLiteral("50001|新省|新市|4369|2011|0.811||8|0.711")});
  w.Start();
  choose(w, QStringLiteral("新省"), QStringLiteral("新市"));
  QStringList asked;
  w->setQuestionAsker([&](const QString& text) {
    asked << text;
    return true;
  });
  action(w.form.get(), "Menu_DelCurrentFormula")->trigger();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(
      asked[0],
      QStringLiteral("即将删除\"新省-新市 公式一 自定义\"\r\nq=2011(1+0.811lgP)/(t+8)^0.711 (L/s.ha)\r\n是否确定？"));
  EXPECT_EQ(RowOf(w.ListBoxCity, QStringLiteral("新市")), -1);
  EXPECT_GE(RowOf(w.ListBoxProvince, QStringLiteral("新省")), 0);
  // Only the line that remembers the highest id, so 50001 is not given again.
  EXPECT_EQ(TestSupport::ReadFile(customPath(w)),
            QByteArray("\xEF\xBB\xBF") + (CustomFormulaFile::HighestIdLine(50001) + QStringLiteral("\r\n")).toUtf8());
  EXPECT_TRUE(w.messages.empty());
}

// The last formula of a province's only city goes: the window moves on to
// the next province's first city and shows its formula, nothing of the
// deleted one.
TEST(EditCommands, DeletingTheLastFormulaOfAProvinceMovesOnToTheNextProvince) {
  Window w({QStringLiteral("50001|新省|新市|4369|2011|0.811||8|0.711")});
  w.Start();
  choose(w, QStringLiteral("新省"), QStringLiteral("新市"));
  // Taken before the delete. The row stays valid afterwards because the emptied province keeps its
  // place in the list.
  const int province = w.ListBoxProvince->currentRow();
  w->setQuestionAsker([](const QString&) { return true; });
  action(w.form.get(), "Menu_DelCurrentFormula")->trigger();
  EXPECT_TRUE(w.messages.empty());
  // The step wraps round: after the last of 30 provinces, row 29, the next is (29+1) % 30 = 0.
  const int next = (province + 1) % w.ListBoxProvince->count();
  EXPECT_EQ(w.ListBoxProvince->currentRow(), next);
  ASSERT_GT(w.ListBoxCity->count(), 0);
  EXPECT_EQ(w.ListBoxCity->currentRow(), 0);
  EXPECT_FALSE(w.PanelFormula->LabelFormulaTop->text().contains(QStringLiteral("2011(1+0.811lgP)")));
  EXPECT_FALSE(w.Memo_Result->toPlainText().contains(QStringLiteral("2011(1+0.811lgP)")));
  // Without this, an empty report would satisfy the check above as well.
  EXPECT_FALSE(w.Memo_Result->toPlainText().isEmpty());
  // The inputs calculate for the city now chosen.
  w.EditRepeatYear->setFocus();
  // The Right key changes no text but still reaches the input's key handling, so a leftover of the
  // deleted formula would show up as a message or a balloon.
  QTest::keyClick(w.EditRepeatYear, Qt::Key_Right);
  EXPECT_TRUE(w.messages.empty());
  EXPECT_FALSE(w->balloon()->isVisible());

  // Choosing the emptied province again shows an empty city list and no
  // formula of the deleted city.
  ClickRow(w.ListBoxProvince, province);
  // The row kept from before the delete still leads to the emptied province, now chosen as a user
  // would by a click.
  EXPECT_EQ(w.ListBoxCity->count(), 0);
  EXPECT_TRUE(w.PanelFormula->LabelFormulaTop->isHidden() || w.PanelFormula->LabelFormulaTop->text().isEmpty());
  EXPECT_TRUE(w.Memo_Result->toPlainText().isEmpty());
}

// 乙市 has two formulas and loses its first, 50002. The city therefore stays in the list, yet the
// selection goes to the first city and not back to 乙市.
TEST(EditCommands, AfterADeleteTheFirstCityIsSelected) {
  Window w({QStringLiteral("50001|新省|甲市|4369|2011|0.811||8|0.711"),
            QStringLiteral("50002|新省|乙市|4369|2001|0.811||8|0.711"),
            QStringLiteral("50003|新省|乙市|4369|1900|0.811||8|0.711")});
  w.Start();
  choose(w, QStringLiteral("新省"), QStringLiteral("乙市"));
  // If 乙市 were already in row 0, the check after the delete would prove nothing.
  ASSERT_NE(w.ListBoxCity->currentRow(), 0);
  w->setQuestionAsker([](const QString&) { return true; });
  action(w.form.get(), "Menu_DeleteFormula")->trigger();
  EXPECT_EQ(w.ListBoxCity->currentRow(), 0);
  EXPECT_EQ(w.ListBoxCity->count(), 2);  // 乙市 keeps its other formula
  const QByteArray file = TestSupport::ReadFile(customPath(w));
  EXPECT_FALSE(file.contains("50002|"));
  EXPECT_TRUE(file.contains("50003|"));
}

// Covers all three commands given up half way: add and modify with a dialog that is cancelled, and
// delete with its question answered no. The file is compared byte by byte, so even a rewrite with
// the same formulas but other bytes would be noticed.
TEST(EditCommands, CancelAndRefusedQuestionsChangeNothing) {
  Window w({QStringLiteral("50001|新省|新市|4369|2011|0.811||8|0.711")});
  w.Start();
  choose(w, QStringLiteral("新省"), QStringLiteral("新市"));
  const QByteArray before = TestSupport::ReadFile(customPath(w));
  const QStringList provinces = Items(w.ListBoxProvince);

  w->setDialogRunner([](TFormAddModifyFormula& d) {
    // The fields are filled before the cancel, so the test shows that typed values are dropped and
    // not merely that an empty dialog does nothing.
    d.EditProvince->setText(QStringLiteral("别省"));
    d.EditCity->setText(QStringLiteral("别市"));
    for (QLineEdit* e : {d.Edit_a1_1, d.Edit_c_1, d.Edit_b_1, d.Edit_n_1}) e->setText(QStringLiteral("1"));
    return int(QDialog::Rejected);
  });
  w.buttonAdd->click();
  w.ButtonModify->click();
  w->setQuestionAsker([](const QString&) { return false; });
  action(w.form.get(), "Menu_DeleteFormula")->trigger();

  EXPECT_EQ(TestSupport::ReadFile(customPath(w)), before);
  EXPECT_EQ(Items(w.ListBoxProvince), provinces);
  EXPECT_EQ(selected(w.ListBoxCity), QStringLiteral("新市"));
  EXPECT_TRUE(w.messages.empty());
}

// An add and a delete both fail while writing. The lines in memory must stay as they were too, or
// the window would show a state that the file does not have.
TEST(EditCommands, AFailedSaveShowsTheReasonAndLeavesFileAndListsAlone) {
  Window w({QStringLiteral("50001|新省|新市|4369|2011|0.811||8|0.711")});
  w.Start();
  choose(w, QStringLiteral("新省"), QStringLiteral("新市"));
  const QByteArray before = TestSupport::ReadFile(customPath(w));
  const QStringList provinces = Items(w.ListBoxProvince);
  const QStringList lines = w->session().custom.CustomFormulaLines;

  // A folder that is a plain file cannot take the file, not even for root.
  TestSupport::WriteFile(w.appDir.path() + QStringLiteral("/plain"), "x");
  const QString goodPath = w->session().paths.CustomFormulaFilePath;
  // The parent of this path is a plain file, so neither opening the file nor creating its folder
  // can succeed, whatever the user's rights.
  w->session().paths.CustomFormulaFilePath = w.appDir.path() + QStringLiteral("/plain/自定义暴雨强度公式.txt");

  FormulaFormValues v;
  v.province = QStringLiteral("别省");
  v.city = QStringLiteral("别市");
  v.a1 = v.second = v.b = v.n = QStringLiteral("1");
  w->setDialogRunner(typeAndConfirm(v));
  w.buttonAdd->click();
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].caption, QStringLiteral("错误"));
  EXPECT_TRUE(w.messages[0].text.startsWith(QStringLiteral("出错：无法保存文件"))) << w.messages[0].text.toStdString();
  EXPECT_EQ(w->session().custom.CustomFormulaLines, lines);
  EXPECT_EQ(Items(w.ListBoxProvince), provinces);

  // Cleared so that the count of 1 below belongs to the delete alone.
  w.messages.clear();
  w->setQuestionAsker([](const QString&) { return true; });
  action(w.form.get(), "Menu_DeleteFormula")->trigger();
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_TRUE(w.messages[0].text.startsWith(QStringLiteral("出错："))) << w.messages[0].text.toStdString();
  EXPECT_EQ(w->session().custom.CustomFormulaLines, lines);
  EXPECT_EQ(selected(w.ListBoxCity), QStringLiteral("新市"));

  w->session().paths.CustomFormulaFilePath = goodPath;
  // The original file was out of the session's reach during both failures, and this shows that
  // nothing was written to it by another way.
  EXPECT_EQ(TestSupport::ReadFile(customPath(w)), before);
}

// The same commands are checked on a city calculated from P and t and on one with an editable
// formula. Adding stays possible for the first, and Menu_DelCurrentFormula stays enabled there
// while Menu_DeleteFormula does not.
TEST(EditCommands, ModifyAndDeleteFollowTheCityKind) {
  Window w;
  w.Start();
  choose(w, QStringLiteral("北京"), QStringLiteral("北京"));  // calculated from P and t
  EXPECT_FALSE(w.ButtonModify->isEnabled());
  EXPECT_FALSE(action(w.form.get(), "Menu_ModifyFormula")->isEnabled());
  EXPECT_FALSE(action(w.form.get(), "Menu_DeleteFormula")->isEnabled());
  EXPECT_TRUE(w.buttonAdd->isEnabled());
  EXPECT_TRUE(action(w.form.get(), "Menu_DelCurrentFormula")->isEnabled());
  choose(w, QStringLiteral("吉林"), QStringLiteral("长春"));
  EXPECT_TRUE(w.ButtonModify->isEnabled());
  EXPECT_TRUE(action(w.form.get(), "Menu_ModifyFormula")->isEnabled());
  EXPECT_TRUE(action(w.form.get(), "Menu_EditFormula")->isEnabled());
}

// The city's name holds an emoji, which GBK cannot encode, so the add cannot be saved unless the
// whole file changes its encoding. The window asks first: a no leaves every byte as it was and
// shows no error, a yes converts the file and adds the formula.
TEST(EditCommands, AGbkFileBecomesUtf8OnlyWhenTheUserAgrees) {
  Window w;
  Platform::CodePageEncoder gbk(Platform::kGbk);
  const QByteArray before = gbk.encode(QStringLiteral("// 注释\r\n50001|新省|新市|4369|2011|0.811||8|0.711\r\n"));
  // Written before Start(), so that the window finds a GBK file when it loads its formulas.
  TestSupport::WriteFile(customPath(w), before);
  w.Start();
  FormulaFormValues v;
  v.province = QStringLiteral("新省");
  v.city = QStringLiteral("城😀");
  v.a1 = QStringLiteral("2011");
  v.second = QStringLiteral("0.811");
  v.b = QStringLiteral("8");
  v.n = QStringLiteral("0.711");
  w->setDialogRunner(typeAndConfirm(v));
  QStringList questions;
  w->setQuestionAsker([&](const QString& text) {
    questions << text;
    return false;
  });
  w.buttonAdd->click();
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains(QStringLiteral("GBK")) && questions[0].contains(QStringLiteral("UTF-8")))
      << questions[0].toStdString();
  EXPECT_EQ(TestSupport::ReadFile(customPath(w)), before);
  EXPECT_TRUE(w.messages.empty());

  w->setQuestionAsker([](const QString&) { return true; });
  // The dialog runner is still set, so the same entries are confirmed again and only the answer
  // differs.
  w.buttonAdd->click();
  const QByteArray after = TestSupport::ReadFile(customPath(w));
  EXPECT_TRUE(after.startsWith("\xEF\xBB\xBF"));
  // The id is 50002, the one after the 50001 in the file: the refused attempt used up no id.
  EXPECT_TRUE(after.endsWith(QStringLiteral("50002|新省|城😀|4369|2011|0.811||8|0.711\r\n").toUtf8()));
  EXPECT_EQ(selected(w.ListBoxCity), QStringLiteral("城😀"));
}

// A line that cannot be read is skipped with a warning that gives its number, and the formula
// after it still loads. Saving must not drop the line, since it is the user's text.
TEST(EditCommands, ABadLineIsReportedOnceAndTheRestStaysUsable) {
  Window w({QStringLiteral("这一行没有字段"), QStringLiteral("50001|新省|新市|4369|2011|0.811||8|0.711")});
  w.Start();
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(w.messages[0].text.contains(QStringLiteral("第1行已跳过：缺少省份"))) << w.messages[0].text.toStdString();
  EXPECT_GE(RowOf(w.ListBoxProvince, QStringLiteral("北京")), 0);
  choose(w, QStringLiteral("新省"), QStringLiteral("新市"));
  EXPECT_EQ(w.ComboBoxFormulaInCity->currentText(), QStringLiteral("公式一 自定义"));

  // An add reads the file again: the line is kept, and not reported again.
  w.messages.clear();
  FormulaFormValues v;
  v.province = QStringLiteral("新省");
  v.city = QStringLiteral("新市");
  v.a1 = v.second = v.b = v.n = QStringLiteral("1");
  w->setDialogRunner(typeAndConfirm(v));
  w.buttonAdd->click();
  // gtest evaluates the streamed text only when the check fails, so messages[0] is not touched
  // while the list is empty.
  EXPECT_TRUE(w.messages.empty()) << w.messages[0].text.toStdString();
  // The highest-id line goes in front and the unreadable line follows it unchanged, ahead of the
  // formulas.
  EXPECT_TRUE(
      TestSupport::ReadFile(customPath(w))
          .startsWith(QByteArray("\xEF\xBB\xBF") +
                      (CustomFormulaFile::HighestIdLine(50002) + QStringLiteral("\r\n这一行没有字段\r\n")).toUtf8()));
}

// The window loaded the file when it held 50001 alone. If it saved from that memory, it would give
// out 50002 a second time and lose the other program's formula; the add has to read the file again
// first.
TEST(EditCommands, AnAddKeepsWhatAnotherProgramWroteMeanwhile) {
  Window w({QStringLiteral("50001|新省|新市|4369|2011|0.811||8|0.711")});
  w.Start();
  // nimbrelle-cli (or a second window) adds while this window is open.
  CustomFormulaFile other;
  ASSERT_TRUE(other.LoadCustomFormulas(customPath(w)));
  EXPECT_EQ(other.AddNewCustomFormula(customPath(w), QStringLiteral("别省"), QStringLiteral("别市"), 4369,
                                      QStringLiteral("1"), QStringLiteral("2"), QString(), QStringLiteral("3"),
                                      QStringLiteral("4")),
            50002);
  FormulaFormValues v;
  v.province = QStringLiteral("新省");
  v.city = QStringLiteral("新市");
  v.a1 = v.second = v.b = v.n = QStringLiteral("1");
  w->setDialogRunner(typeAndConfirm(v));
  w.buttonAdd->click();
  EXPECT_EQ(w->session().CurrentFormula()->id, QStringLiteral("50003"));
  CustomFormulaFile file;
  ASSERT_TRUE(file.LoadCustomFormulas(customPath(w)));
  // The whole list is compared, so a lost, doubled or reordered line fails. In the window's own
  // line the second 1 is c, and the empty field after it is a1c.
  EXPECT_EQ(
      file.CustomFormulaLines,
      (QStringList{CustomFormulaFile::HighestIdLine(50003), QStringLiteral("50001|新省|新市|4369|2011|0.811||8|0.711"),
                   QStringLiteral("50002|别省|别市|4369|1|2||3|4"), QStringLiteral("50003|新省|新市|4369|1|1||1|1")}));
  // The reread reaches the lists as well: the province added by the other program can now be
  // chosen.
  EXPECT_GE(RowOf(w.ListBoxProvince, QStringLiteral("别省")), 0);
}

// The window shows b=8 while the file gets 9, so the modify is refused and the window shows 9. The
// file then gets 10 and the delete is refused in the same way. The second delete goes through,
// because by then window and file agree.
TEST(EditCommands, AFormulaChangedByAnotherProgramIsNeitherModifiedNorDeleted) {
  const QString shown = QStringLiteral("50001|新省|新市|4369|2011|0.811||8|0.711");
  Window w({shown});
  w.Start();
  choose(w, QStringLiteral("新省"), QStringLiteral("新市"));
  // nimbrelle-cli (or a second window) modifies the formula this window
  // shows, each time before this window's command reaches the file.
  const auto otherModifies = [&](const QString& b) {
    // The old line stays and a second one with the same id follows; the later line is the one that
    // counts. The bytes are returned so that the caller can check that the refused command left
    // the file alone.
    const QByteArray bytes =
        QByteArray("\xEF\xBB\xBF") +
        (shown + QStringLiteral("\r\n50001|新省|新市|4369|2011|0.811||%1|0.711\r\n").arg(b)).toUtf8();
    TestSupport::WriteFile(customPath(w), bytes);
    return bytes;
  };
  const auto refusedAndShownAnew = [&](const QByteArray& file, const QString& b) {
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_TRUE(w.messages[0].text.startsWith(QStringLiteral("出错：公式50001已被其他程序修改或删除")))
        << w.messages[0].text.toStdString();
    // Each round expects exactly one message, so the list has to be empty before the next command.
    w.messages.clear();
    EXPECT_EQ(TestSupport::ReadFile(customPath(w)), file);
    // The window shows the formula as it now is.
    EXPECT_EQ(w->session().CurrentFormula()->b, b);
    EXPECT_TRUE(w.Memo_Result->toPlainText().contains(QStringLiteral("(t+%1)").arg(b)))
        << w.Memo_Result->toPlainText().toStdString();
  };

  QByteArray file = otherModifies(QStringLiteral("9"));
  FormulaFormValues v;
  // Province and city stay blank because the dialog disables both when modifying.
  v.a1 = v.second = v.b = v.n = QStringLiteral("1");
  w->setDialogRunner(typeAndConfirm(v));
  w.ButtonModify->click();
  refusedAndShownAnew(file, QStringLiteral("9"));

  file = otherModifies(QStringLiteral("10"));
  w->setQuestionAsker([](const QString&) { return true; });
  action(w.form.get(), "Menu_DeleteFormula")->trigger();
  refusedAndShownAnew(file, QStringLiteral("10"));

  // What the window now shows is what the file holds: the delete goes ahead.
  action(w.form.get(), "Menu_DeleteFormula")->trigger();
  EXPECT_TRUE(w.messages.empty()) << w.messages[0].text.toStdString();
  // Both lines with this id must go. If the older one stayed, the formula would come back with b=8
  // at the next load.
  EXPECT_FALSE(TestSupport::ReadFile(customPath(w)).contains("50001|"));
}
