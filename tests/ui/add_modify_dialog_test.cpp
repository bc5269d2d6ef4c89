// The add/modify dialog: its notation template, the order and names of its
// checks, the sharing area and its attachments.
#include "WindowTestSupport.h"
#include "common/ui/BalloonHint.h"
#include "edit/ui/UnitAddModifyFormula.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace WindowTest;

namespace {

FormulaFormValues filled() {
  FormulaFormValues v;
  v.province = QStringLiteral("测试省");
  v.city = QStringLiteral("测试市");
  v.a1 = QStringLiteral("2011");
  v.second = QStringLiteral("0.811");
  v.b = QStringLiteral("8");
  v.n = QStringLiteral("0.711");
  return v;
}

struct Dialog {
  QWidget owner;
  TFormAddModifyFormula* dialog = new TFormAddModifyFormula(&owner);
  Dialog() {
    owner.resize(400, 400);
    owner.show();
    dialog->show();
  }
  TFormAddModifyFormula* operator->() { return dialog; }
};

}  // namespace

TEST(AddModifyDialog, ControlsCaptionsAndItems) {
  Dialog d;
  EXPECT_EQ(d->ComboBoxType_DanWei->count(), 3);
  EXPECT_EQ(d->ComboBoxType_DanWei->itemText(1), QStringLiteral("暴雨强度 i (mm/min)"));
  EXPECT_EQ(d->ComboBoxType_YangShi->itemText(1), QStringLiteral("样式二"));
  EXPECT_EQ(d->ComboBoxType_DuiShu->itemText(0), QStringLiteral("   lg"));
  EXPECT_EQ(d->ComboBoxType_DuiShu->itemText(1), QStringLiteral("   ln"));
  EXPECT_EQ(d->CheckBoxShare->text(), QStringLiteral("分享更健康"));
  EXPECT_EQ(d->CheckBoxShare->toolTip(), QStringLiteral("分享帮助更多的网友"));
  EXPECT_EQ(d->ButtonOK->text(), QStringLiteral("确定"));
  EXPECT_EQ(d->ButtonCancle->text(), QStringLiteral("取消"));
  EXPECT_EQ(d->Edit_b_1->placeholderText(), QStringLiteral("b"));
  EXPECT_EQ(d->Edit_n_1->placeholderText(), QStringLiteral("n"));
  EXPECT_EQ(d->Label17->text(), QStringLiteral("(t+"));
  for (QLineEdit* e : {d->Edit_a1_1, d->Edit_c_1, d->Edit_b_1, d->Edit_n_1}) {
    EXPECT_EQ(e->alignment() & Qt::AlignHCenter, Qt::AlignHCenter) << e->objectName().toStdString();
    EXPECT_FALSE(e->toolTip().isEmpty()) << e->objectName().toStdString();
  }
  // The exponent sits higher than the denominator it belongs to.
  EXPECT_LT(d->Edit_n_1->mapTo(d.dialog, QPoint(0, 0)).y(), d->Edit_b_1->mapTo(d.dialog, QPoint(0, 0)).y());
}

TEST(AddModifyDialog, TemplateFollowsEveryChoiceOfTheLists) {
  Dialog d;
  struct Row {
    int style, unit;
    const char *symbol, *left, *right, *a1, *c;
  };
  const Row rows[] = {
      {0, 0, "q=", "(1+", ")", "167A1", "C"}, {0, 1, "i=", "(1+", ")", "A1", "C"},
      {0, 2, "i=", "(1+", ")", "A1", "C"},    {1, 0, "q=", " + ", "", "167A1", "167A1C"},
      {1, 1, "i=", " + ", "", "A1", "C"},     {1, 2, "i=", " + ", "", "A1", "C"},
  };
  for (const Row& row : rows) {
    for (int log : {0, 1}) {
      // Changed the way the user does it: the lists' change handlers run.
      d->ComboBoxType_DanWei->setCurrentIndex(row.unit);
      d->ComboBoxType_YangShi->setCurrentIndex(row.style);
      d->ComboBoxType_DuiShu->setCurrentIndex(log);
      const std::string at =
          "style " + std::to_string(row.style) + " unit " + std::to_string(row.unit) + " log " + std::to_string(log);
      EXPECT_EQ(d->Label_qi_1->text(), QString::fromUtf8(row.symbol)) << at;
      EXPECT_EQ(d->Label_LeftBracket_1->text(), QString::fromUtf8(row.left)) << at;
      EXPECT_EQ(d->Label_RightBracket_1->text(), QString::fromUtf8(row.right)) << at;
      EXPECT_EQ(d->Edit_a1_1->placeholderText(), QString::fromUtf8(row.a1)) << at;
      EXPECT_EQ(d->Edit_c_1->placeholderText(), QString::fromUtf8(row.c)) << at;
      EXPECT_EQ(d->Label_LGLN_1->text(), log ? QStringLiteral("lnP") : QStringLiteral("lgP")) << at;
      if (row.unit == 0) {
        EXPECT_EQ(d->Edit_a1_1->toolTip(), QString::fromUtf8(row.a1)) << at;
        EXPECT_EQ(d->Edit_c_1->toolTip(), QString::fromUtf8(row.c)) << at;
      }
    }
  }
  // The i units leave the tool-tips as unit q last set them.
  d->ComboBoxType_YangShi->setCurrentIndex(1);
  d->ComboBoxType_DanWei->setCurrentIndex(0);
  d->ComboBoxType_DanWei->setCurrentIndex(2);
  EXPECT_EQ(d->Edit_c_1->toolTip(), QStringLiteral("167A1C"));
  EXPECT_EQ(d->Edit_c_1->placeholderText(), QStringLiteral("C"));
}

TEST(AddModifyDialog, OkChecksTheFieldsInOrderAndNamesTheFirstEmptyOne) {
  struct Case {
    const char* what;
    std::function<void(FormulaFormValues&)> change;
    const char* balloon;  // empty: the dialog closes with OK
    QLineEdit* TFormAddModifyFormula::*edit;
  };
  const Case cases[] = {
      {"all empty", [](FormulaFormValues& v) { v = FormulaFormValues(); }, "出错：[省/直辖市]数值有误，请检查！",
       &TFormAddModifyFormula::EditProvince},
      {"spaces only", [](FormulaFormValues& v) { v.province = QStringLiteral("   "); },
       "出错：[省/直辖市]数值有误，请检查！", &TFormAddModifyFormula::EditProvince},
      {"city", [](FormulaFormValues& v) { v.city = QStringLiteral(" \t"); }, "出错：[市/地]数值有误，请检查！",
       &TFormAddModifyFormula::EditCity},
      {"a1 under q",
       [](FormulaFormValues& v) {
         v.a1.clear();
         v.n.clear();
       },
       "出错：[参数167A1]数值有误，请检查！", &TFormAddModifyFormula::Edit_a1_1},
      {"style two, q",
       [](FormulaFormValues& v) {
         v.styleItem = 1;
         v.second.clear();
       },
       "出错：[参数167A1C]数值有误，请检查！", &TFormAddModifyFormula::Edit_c_1},
      {"mm/h",
       [](FormulaFormValues& v) {
         v.unitItem = 2;
         v.second.clear();
       },
       "出错：[参数C]数值有误，请检查！", &TFormAddModifyFormula::Edit_c_1},
      {"b", [](FormulaFormValues& v) { v.b = QStringLiteral(" "); }, "出错：[参数b]数值有误，请检查！",
       &TFormAddModifyFormula::Edit_b_1},
      {"n", [](FormulaFormValues& v) { v.n.clear(); }, "出错：[参数n]数值有误，请检查！",
       &TFormAddModifyFormula::Edit_n_1},
      // Saved, a parameter the evaluator cannot read would fail at every visit.
      {"text parameter", [](FormulaFormValues& v) { v.b = QStringLiteral("abc"); },
       "出错：[参数b]“abc”不是可以计算的数值，请检查！", &TFormAddModifyFormula::Edit_b_1},
      {"full width, not typed", [](FormulaFormValues& v) { v.second = QStringLiteral("０．８"); },
       "出错：[参数C]“０．８”不是可以计算的数值，请检查！", &TFormAddModifyFormula::Edit_c_1},
      {"negative exponent", [](FormulaFormValues& v) { v.n = QStringLiteral("-0.7"); },
       "出错：[参数n]“-0.7”是负数，指数n须为正数（n为负时暴雨强度随历时增大），请检查！",
       &TFormAddModifyFormula::Edit_n_1},
      {"expression of P", [](FormulaFormValues& v) { v.a1 = QStringLiteral("885*(1+1.58LG(P+0.66))"); }, "", nullptr},
      {"a bar", [](FormulaFormValues& v) { v.city = QStringLiteral("甲|乙"); },
       "出错：[市/地]不能含有“|”或换行，也不能以双引号开头，请检查！", &TFormAddModifyFormula::EditCity},
      {"leading quote", [](FormulaFormValues& v) { v.n = QStringLiteral(" \"0.7"); },
       "出错：[参数n]不能含有“|”或换行，也不能以双引号开头，请检查！", &TFormAddModifyFormula::Edit_n_1},
  };
  for (const Case& c : cases) {
    Dialog d;
    d.owner.activateWindow();
    FormulaFormValues v = filled();
    c.change(v);
    d->setValues(v);
    d->setResult(0);
    d->ButtonOKClick();
    if (!*c.balloon) {
      EXPECT_EQ(d->result(), QDialog::Accepted) << c.what;
      EXPECT_FALSE(d->balloon()->isVisible()) << c.what;
      continue;
    }
    EXPECT_TRUE(d->isVisible()) << c.what;
    EXPECT_NE(d->result(), QDialog::Accepted) << c.what;
    ASSERT_TRUE(d->balloon()->isVisible()) << c.what;
    EXPECT_EQ(d->balloon()->description(), QString::fromUtf8(c.balloon)) << c.what;
    EXPECT_TRUE(d->balloon()->title().isEmpty());
    // The balloon points at the field that failed.
    QLineEdit* edit = d.dialog->*c.edit;
    const QRect screenRect(edit->mapToGlobal(QPoint(0, 0)), edit->size());
    EXPECT_EQ(d->balloon()->tipPoint().x(), screenRect.center().x()) << c.what;
    EXPECT_TRUE(screenRect.adjusted(0, 0, 0, 2).contains(d->balloon()->tipPoint())) << c.what;
    EXPECT_EQ(d->focusWidget(), edit) << c.what;
  }
}

// A character as an input method delivers it: a key press with text and no
// key code (QTest::keyClicks would take it as Latin-1).
static void TypeText(QWidget* target, const QString& text) {
  QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, text, Qt::NoModifier);
}

TEST(AddModifyDialog, FullWidthCharactersTypedIntoParametersBecomeAscii) {
  Dialog d;
  d->setValues(FormulaFormValues());
  // As a Chinese input method delivers them, one character per key.
  for (const QString& ch :
       {QStringLiteral("－"), QStringLiteral("２"), QStringLiteral("０"), QStringLiteral("．"), QStringLiteral("５")})
    TypeText(d->Edit_b_1, ch);
  EXPECT_EQ(d->Edit_b_1->text(), QStringLiteral("-20.5"));
  EXPECT_EQ(d->Edit_b_1->cursorPosition(), 5);
  // Typed in the middle, the caret stays after the character.
  d->Edit_n_1->setText(QStringLiteral("07"));
  d->Edit_n_1->setCursorPosition(1);
  TypeText(d->Edit_n_1, QStringLiteral("。"));
  EXPECT_EQ(d->Edit_n_1->text(), QStringLiteral("0.7"));
  EXPECT_EQ(d->Edit_n_1->cursorPosition(), 2);
  // Province and city keep what was typed.
  TypeText(d->EditCity, QStringLiteral("２"));
  EXPECT_EQ(d->EditCity->text(), QStringLiteral("２"));
}

TEST(AddModifyDialog, BalloonLeavesAfterOneAndAHalfSeconds) {
  Dialog d;
  d->setValues(FormulaFormValues());
  d->ButtonOKClick();
  ASSERT_TRUE(d->balloon()->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !d->balloon()->isVisible(); }, 4000));
}

TEST(AddModifyDialog, HeightsScaleWithTheDotsPerInch) {
  EXPECT_EQ(TFormAddModifyFormula::ScaledHeight(TFormAddModifyFormula::kClosedHeight, 96), 276);
  EXPECT_EQ(TFormAddModifyFormula::ScaledHeight(TFormAddModifyFormula::kOpenHeight, 96), 418);
  EXPECT_EQ(TFormAddModifyFormula::ScaledHeight(TFormAddModifyFormula::kClosedHeight, 144), 414);
  EXPECT_EQ(TFormAddModifyFormula::ScaledHeight(TFormAddModifyFormula::kOpenHeight, 144), 627);
  EXPECT_EQ(TFormAddModifyFormula::ScaledHeight(TFormAddModifyFormula::kOpenHeight, 120), 522);  // 522.5 rounds down

  Dialog d;
  const int dpi = d->logicalDpiY();
  EXPECT_EQ(d->height(), TFormAddModifyFormula::ScaledHeight(276, dpi));
  EXPECT_FALSE(d->GroupBox_Share->isVisible());
  d->CheckBoxShare->click();
  EXPECT_EQ(d->height(), TFormAddModifyFormula::ScaledHeight(418, dpi));
  EXPECT_TRUE(d->GroupBox_Share->isVisible());
  // Everything of the sharing area fits in the open window.
  EXPECT_LE(d->GroupBox_Share->geometry().bottom(), d->height());
  d->CheckBoxShare->click();
  EXPECT_EQ(d->height(), TFormAddModifyFormula::ScaledHeight(276, dpi));
  EXPECT_FALSE(d->GroupBox_Share->isVisible());
  EXPECT_LE(d->ButtonOK->geometry().bottom(), d->height());
}

TEST(AddModifyDialog, AttachmentsShowNamesKeepPathsAndSkipExactDuplicates) {
  Dialog d;
  d->CheckBoxShare->click();
  QStringList next;
  d->chooseFiles = [&] { return next; };
  next = {QStringLiteral("/data/a/公式.pdf"), QStringLiteral("/data/b/公式.pdf"), QStringLiteral("/data/a/公式.pdf")};
  d->ButtonAddClick();
  next = {QStringLiteral("/data/a/公式.pdf"), QStringLiteral("/data/c/图.png")};
  d->ButtonAddClick();
  next = {};  // cancelled
  d->ButtonAddClick();
  EXPECT_EQ(Items(d->ListBoxAboutFiles),
            (QStringList{QStringLiteral("公式.pdf"), QStringLiteral("公式.pdf"), QStringLiteral("图.png")}));
  EXPECT_EQ(d->attachmentPaths(), (QStringList{QStringLiteral("/data/a/公式.pdf"), QStringLiteral("/data/b/公式.pdf"),
                                               QStringLiteral("/data/c/图.png")}));

  QStringList asked;
  bool answer = false;
  d->confirm = [&](const QString& text) {
    asked << text;
    return answer;
  };
  d->ListBoxAboutFiles->clearSelection();
  d->ListBoxAboutFiles->setCurrentRow(-1);
  d->ButtonDelClick();  // nothing selected: nothing asked
  EXPECT_TRUE(asked.isEmpty());
  d->ListBoxAboutFiles->setCurrentRow(2);
  d->ButtonDelClick();  // Cancel
  EXPECT_EQ(d->ListBoxAboutFiles->count(), 3);
  answer = true;
  d->ButtonDelClick();
  EXPECT_EQ(asked, (QStringList{QStringLiteral("确认删除\"图.png\"吗？"), QStringLiteral("确认删除\"图.png\"吗？")}));
  EXPECT_EQ(d->attachmentPaths(),
            (QStringList{QStringLiteral("/data/a/公式.pdf"), QStringLiteral("/data/b/公式.pdf")}));

  const ShareRequest share = d->shareRequest();
  EXPECT_TRUE(share.share);
  EXPECT_EQ(share.attachments.size(), 2);
}

TEST(AddModifyDialog, EveryShowingStartsWithTheSharingAreaClosedAndEmpty) {
  Dialog d;
  d->setValues(filled());
  d->CheckBoxShare->click();
  d->EditMemo->setText(QStringLiteral("留言"));
  d->EditFormulaSourth->setText(QStringLiteral("出处"));
  d->chooseFiles = [] { return QStringList{QStringLiteral("/data/a.png")}; };
  d->ButtonAddClick();
  d->hide();
  d->show();  // FormShow
  EXPECT_FALSE(d->CheckBoxShare->isChecked());
  EXPECT_FALSE(d->GroupBox_Share->isVisible());
  EXPECT_TRUE(d->EditMemo->text().isEmpty());
  EXPECT_TRUE(d->EditFormulaSourth->text().isEmpty());
  EXPECT_EQ(d->ListBoxAboutFiles->count(), 0);
  EXPECT_EQ(d->height(), TFormAddModifyFormula::ScaledHeight(276, d->logicalDpiY()));
  // The formula fields keep what was put in.
  EXPECT_EQ(d->values().a1, QStringLiteral("2011"));
  EXPECT_FALSE(d->shareRequest().share);
}

TEST(AddModifyDialog, ShowsTheIntensityOfTheEnteredFormula) {
  Dialog d;
  d->setTrialInputs(2, 10);
  d->setValues(filled());
  EXPECT_TRUE(d->trialText().contains(QStringLiteral("q=320.465 L/s·ha"))) << d->trialText().toStdString();
  // Typing updates it; a parameter the evaluator cannot read says why.
  d->Edit_b_1->setText(QStringLiteral("8x"));
  EXPECT_TRUE(d->LabelTrial->toolTip().contains(QStringLiteral("无法计算"))) << d->LabelTrial->toolTip().toStdString();
  EXPECT_TRUE(d->LabelTrial->toolTip().contains(QStringLiteral("[参数b]“8x”不是可以计算的数值")))
      << d->LabelTrial->toolTip().toStdString();
  d->Edit_b_1->setText(QStringLiteral("8"));
  // A negative exponent, typed with the typeset minus sign: why it cannot be used.
  d->Edit_n_1->setFocus();
  d->Edit_n_1->selectAll();
  QTest::sendKeyEvent(QTest::Click, d->Edit_n_1, Qt::Key_unknown, QStringLiteral("−"), Qt::NoModifier);
  QTest::keyClicks(d->Edit_n_1, QStringLiteral("0.7"));
  EXPECT_EQ(d->Edit_n_1->text(), QStringLiteral("-0.7"));
  EXPECT_TRUE(d->LabelTrial->toolTip().contains(QStringLiteral("是负数，指数n须为正数")))
      << d->LabelTrial->toolTip().toStdString();
  EXPECT_FALSE(d->LabelTrial->toolTip().contains(QStringLiteral("Unbalanced")));
  d->Edit_n_1->setText(QStringLiteral("0.711"));
  d->Edit_b_1->setText(QStringLiteral("8"));
  d->ComboBoxType_DanWei->setCurrentIndex(1);  // i in mm/min: q is 166.67 × i
  EXPECT_TRUE(d->trialText().contains(QStringLiteral("q=")));
  EXPECT_FALSE(d->trialText().contains(QStringLiteral("320.465")));
}
