// The user's side of the main window: choosing in the lists, typing into the
// inputs, the error balloon, item hints and the parameter help.
#include "WindowTestSupport.h"
#include "app/ui/FormulaPanel.h"
#include "app/ui/ListRows.h"
#include "app/ui/UnitMyHint.h"
#include "common/ui/BalloonHint.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

using namespace WindowTest;

TEST(MainWindowChoices, ProvinceAndCityClicksRefillTheListsAndTheFormulaCombo) {
  Window w;
  w.Start();
  const int jiangsu = RowOf(w.ListBoxProvince, QStringLiteral("江苏"));
  ASSERT_GE(jiangsu, 0);
  const QStringList citiesBefore = Items(w.ListBoxCity);

  ClickRow(w.ListBoxProvince, jiangsu);
  EXPECT_EQ(w.ListBoxProvince->currentRow(), jiangsu);
  EXPECT_NE(Items(w.ListBoxCity), citiesBefore);
  EXPECT_EQ(Items(w.ListBoxCity), w->session().view.cities);
  EXPECT_EQ(w.ListBoxCity->currentRow(), 0);
  ASSERT_GT(w.ListBoxCity->count(), 1);

  // 南京 publishes two formulas and is calculated with the one chosen.
  const int nanjing = RowOf(w.ListBoxCity, QStringLiteral("南京"));
  ASSERT_GE(nanjing, 0);
  ClickRow(w.ListBoxCity, nanjing);
  EXPECT_EQ(w.ListBoxCity->currentRow(), nanjing);
  const QStringList& items = w->session().view.formulaItems;
  ASSERT_EQ(w.ComboBoxFormulaInCity->count(), items.size());
  for (int i = 0; i < items.size(); ++i) EXPECT_EQ(w.ComboBoxFormulaInCity->itemText(i), items[i]) << i;
  EXPECT_TRUE(w.ComboBoxFormulaInCity->itemText(0).startsWith(QStringLiteral("公式一")));
  EXPECT_EQ(w.Label_Notice->text(), QStringLiteral("共包括%1个公式").arg(items.size()));
  EXPECT_TRUE(w.ComboBoxFormulaInCity->isEnabled());
  EXPECT_FALSE(w.Memo_Result->toPlainText().isEmpty());

  // The other formula of the city is calculated when picked.
  ASSERT_EQ(w.ComboBoxFormulaInCity->count(), 2);
  const QString before = w.Memo_Result->toPlainText();
  QTest::keyClick(w.ComboBoxFormulaInCity, Qt::Key_Down);
  EXPECT_EQ(w.ComboBoxFormulaInCity->currentIndex(), 1);
  EXPECT_EQ(w->session().view.formulaIndex, 1);
  EXPECT_NE(w.Memo_Result->toPlainText(), before);
  EXPECT_EQ(w->session().calc.CurrentFormula, w->session().calc.formulaItemRecords.at(1));
  EXPECT_TRUE(w.messages.empty());
}

TEST(MainWindowChoices, ReturnPeriodListLiesOverTheEditAndFeedsIt) {
  Window w;
  w.Start();
  ClickRow(w.ListBoxProvince, RowOf(w.ListBoxProvince, QStringLiteral("广东")));
  const int city = RowOf(w.ListBoxCity, QStringLiteral("深圳西部流域(单一重现期)"));
  ASSERT_GE(city, 0);
  ClickRow(w.ListBoxCity, city);
  ASSERT_TRUE(w.ComboBoxRepeatYear->isVisible()) << "the return periods are not offered as a list";
  EXPECT_TRUE(w.EditRepeatYear->isHidden());
  EXPECT_EQ(w.ComboBoxRepeatYear->x(), w.EditRepeatYear->x());
  EXPECT_EQ(w.ComboBoxRepeatYear->y(), w.EditRepeatYear->y());
  EXPECT_EQ(w.ComboBoxRepeatYear->width(), w.EditRepeatYear->width());
  EXPECT_FALSE(w.ComboBoxFormulaInCity->isEnabled());
  EXPECT_TRUE(w.Label_Notice->text().endsWith(QStringLiteral(" [按P-t自动计算]")));
  ASSERT_GT(w.ComboBoxRepeatYear->count(), 1);
  EXPECT_EQ(w.EditRepeatYear->text(), w.ComboBoxRepeatYear->itemText(0));

  QTest::keyClick(w.ComboBoxRepeatYear, Qt::Key_Down);
  const QString chosen = w.ComboBoxRepeatYear->itemText(1);
  EXPECT_EQ(w.EditRepeatYear->text(), chosen);
  EXPECT_EQ(w->session().view.input(Input::RepeatYear), chosen);
  EXPECT_EQ(w->session().calc.InputData.A_重现期, chosen.toDouble());

  // An ordinary city brings the edit back.
  ClickRow(w.ListBoxProvince, RowOf(w.ListBoxProvince, QStringLiteral("江苏")));
  ClickRow(w.ListBoxCity, RowOf(w.ListBoxCity, QStringLiteral("南京")));
  EXPECT_TRUE(w.ComboBoxRepeatYear->isHidden());
  EXPECT_TRUE(w.EditRepeatYear->isVisible());
  EXPECT_TRUE(w.ComboBoxFormulaInCity->isEnabled());
}

TEST(MainWindowChoices, TableCityNamesTheTableInTheResultSlotAndThePanel) {
  Window w;
  w.Start();
  ClickRow(w.ListBoxProvince, RowOf(w.ListBoxProvince, QStringLiteral("广东")));
  const int zone = RowOf(w.ListBoxCity, QStringLiteral("深圳西部流域"));
  ASSERT_GE(zone, 0);
  ClickRow(w.ListBoxCity, zone);

  // The initial inputs (P 2, t 10) are a cell of the official table.
  EXPECT_EQ(w.ComboBoxFormulaInCity->currentText(), QStringLiteral("直接查表"));
  EXPECT_EQ(w.ComboBoxFormulaInCity->currentIndex(), w.ComboBoxFormulaInCity->count() - 1);
  EXPECT_TRUE(w.PanelFormula->LabelFormulaLeft->isHidden());
  EXPECT_TRUE(w.PanelFormula->caption().startsWith(QStringLiteral("q = "))) << w.PanelFormula->caption().toStdString();
  EXPECT_TRUE(w.Memo_Result->toPlainText().contains(QStringLiteral("在数据库中查询到")));

  // A return period between the table's columns goes back to the formulas.
  w.EditRepeatYear->setFocus();
  QTest::keyClick(w.EditRepeatYear, Qt::Key_Backspace);
  QTest::keyClick(w.EditRepeatYear, Qt::Key_4);
  EXPECT_NE(w.ComboBoxFormulaInCity->currentText(), QStringLiteral("直接查表"));
  EXPECT_FALSE(w.PanelFormula->LabelFormulaLeft->isHidden());
  EXPECT_TRUE(w.messages.empty());
}

TEST(MainWindowInput, EveryKeyReleaseRecalculatesAndOnlyNumbersGetIn) {
  Window w;
  w.Start();
  QLineEdit* t = w.EditStormTime;
  const QString report = w.Memo_Result->toPlainText();
  ASSERT_FALSE(report.isEmpty());
  t->setFocus();
  t->end(false);

  // Keys that type no number change nothing, the report included.
  struct Rejected {
    int key;
    const char* text;
  };
  for (const Rejected& key : {Rejected{Qt::Key_A, "a"}, Rejected{Qt::Key_Minus, "-"}, Rejected{Qt::Key_Comma, ","},
                              Rejected{Qt::Key_Space, " "}, Rejected{Qt::Key_Return, "\r"}}) {
    QTest::keyClick(t, Qt::Key(key.key));
    EXPECT_EQ(t->text(), QStringLiteral("10")) << "key " << key.text;
    EXPECT_EQ(w.Memo_Result->toPlainText(), report) << "key " << key.text;
  }
  QTest::keyClick(t, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(t->text(), QStringLiteral("10"));

  QTest::keyClick(t, Qt::Key_5);
  EXPECT_EQ(t->text(), QStringLiteral("105"));
  EXPECT_EQ(w->session().view.input(Input::StormTime), QStringLiteral("105"));
  EXPECT_EQ(w->session().calc.InputData.A_降雨历时, 105.0);
  EXPECT_NE(w.Memo_Result->toPlainText(), report);

  QTest::keyClick(t, Qt::Key_Period);
  QTest::keyClick(t, Qt::Key_5);
  EXPECT_EQ(t->text(), QStringLiteral("105.5"));
  EXPECT_EQ(w->session().calc.InputData.A_降雨历时, 105.5);

  QTest::keyClick(t, Qt::Key_Backspace);
  QTest::keyClick(t, Qt::Key_Backspace);
  QTest::keyClick(t, Qt::Key_Backspace);
  EXPECT_EQ(t->text(), QStringLiteral("10"));
  EXPECT_EQ(w.Memo_Result->toPlainText(), report);

  // A key that changes nothing recalculates all the same: the release counts.
  w->session().view.report.clear();
  QTest::keyClick(t, Qt::Key_Left);
  EXPECT_EQ(w.Memo_Result->toPlainText(), report);
  EXPECT_TRUE(w.messages.empty());
}

// A Chinese keyboard in full-width mode types "１０．５": the edits take it as
// 10.5 rather than dropping it without a word.
TEST(MainWindowInput, FullWidthDigitsAndPointAreTakenAsNumbers) {
  Window w;
  w.Start();
  QLineEdit* t = w.EditStormTime;
  t->setFocus();
  t->selectAll();
  for (const QString& typed : {QStringLiteral("２"), QStringLiteral("０"), QStringLiteral("．"), QStringLiteral("５"),
                               QStringLiteral("。"), QStringLiteral("ａ")}) {
    QTest::sendKeyEvent(QTest::Press, t, Qt::Key_unknown, typed, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, t, Qt::Key_unknown, typed, Qt::NoModifier);
  }
  // "。" after "20.5" would be a second point: the number is refused, not cut.
  EXPECT_EQ(t->text(), QStringLiteral("20.5."));
  QTest::keyClick(t, Qt::Key_Backspace);
  EXPECT_EQ(t->text(), QStringLiteral("20.5"));
  EXPECT_EQ(w->session().calc.InputData.A_降雨历时, 20.5);
  EXPECT_TRUE(w.Memo_Result->toPlainText().contains(QStringLiteral("20.5分钟")));
}

// A key pressed elsewhere (the about box closed with Enter) and released over
// an input edit does not recalculate.
TEST(MainWindowInput, AKeyReleasedWithoutItsPressInTheEditDoesNothing) {
  Window w;
  w.Start();
  QLineEdit* p = w.EditRepeatYear;
  p->setFocus();
  p->setText(QStringLiteral("0"));  // set from outside: not yet calculated
  const QString report = w.Memo_Result->toPlainText();
  QTest::sendKeyEvent(QTest::Release, p, Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier);
  EXPECT_FALSE(w->balloon()->isVisible());
  EXPECT_EQ(w.Memo_Result->toPlainText(), report);
  EXPECT_TRUE(w.messages.empty());
  // Its own keys recalculate as ever.
  QTest::keyClick(p, Qt::Key_Right);
  EXPECT_TRUE(w->balloon()->isVisible());
  EXPECT_EQ(w->balloon()->description(), QStringLiteral("出错：[重现期P]数值有误，请检查！"));
}

TEST(MainWindowInput, EmptyReturnPeriodShowsTheBalloonAndLeavesTheMemoEmpty) {
  Window w;
  w.Start();
  QLineEdit* p = w.EditRepeatYear;
  p->setFocus();
  p->end(false);
  QTest::keyClick(p, Qt::Key_Backspace);
  EXPECT_TRUE(p->text().isEmpty());

  BalloonHint* balloon = w->balloon();
  ASSERT_TRUE(balloon->isVisible());
  EXPECT_EQ(balloon->description(), QStringLiteral("出错：[重现期P]数值有误，请检查！"));
  EXPECT_TRUE(balloon->title().isEmpty());
  EXPECT_TRUE(w.Memo_Result->toPlainText().isEmpty());
  EXPECT_EQ(w->focusWidget(), p);
  // The pointer touches the edit's lower edge in its middle.
  const QRect edit(p->mapToGlobal(QPoint(0, 0)), p->size());
  EXPECT_EQ(balloon->tipPoint(), QPoint(edit.center().x(), edit.bottom() + 1));
  EXPECT_TRUE(w.messages.empty()) << "an input error is not a message box";

  // A mouse press in any input hides it.
  QTest::mouseClick(w.EditFlowArea, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_FALSE(balloon->isVisible());

  // So does the next key release, which here calculates again.
  QTest::keyClick(p, Qt::Key_Backspace);
  ASSERT_TRUE(balloon->isVisible());
  QTest::keyClick(p, Qt::Key_3);
  EXPECT_FALSE(balloon->isVisible());
  EXPECT_FALSE(w.Memo_Result->toPlainText().isEmpty());
}

TEST(MainWindowInput, BalloonNamesTheInputThatFailed) {
  Window w;
  w.Start();
  QLineEdit* area = w.EditFlowArea;
  area->setText(QStringLiteral("1.2.3"));
  QTest::keyClick(area, Qt::Key_Right);
  ASSERT_TRUE(w->balloon()->isVisible());
  EXPECT_EQ(w->balloon()->description(), QStringLiteral("出错：[汇水面积F]数值有误，请检查！"));
  EXPECT_EQ(w->focusWidget(), area);
}

TEST(MainWindowLists, ItemUnderThePointerIsTheHint) {
  Window w;
  w.Start();
  QListWidget* list = w.ListBoxProvince;
  ASSERT_GT(list->count(), 1);
  list->scrollToTop();
  auto hintAt = [list](QPoint pos) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, pos, list->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  for (int row : {0, 1}) {
    const QPoint pos = list->visualItemRect(list->item(row)).center();
    EXPECT_EQ(hintAt(pos), list->item(row)->text()) << "row " << row;
  }
  // Below the last item there is no hint.
  QListWidget* cities = w.ListBoxCity;
  ASSERT_GT(cities->count(), 0);
  const QRect last = cities->visualItemRect(cities->item(cities->count() - 1));
  ASSERT_LT(last.bottom() + 5, cities->viewport()->height()) << "the city list is full; pick a shorter province";
  QToolTip::hideText();
  ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
  const QPoint below(last.center().x(), last.bottom() + 5);
  QHelpEvent help(QEvent::ToolTip, below, cities->viewport()->mapToGlobal(below));
  QApplication::sendEvent(cities->viewport(), &help);
  EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
  QToolTip::hideText();
}

TEST(ParameterHelp, EachButtonShowsItsPictureAtItsSizeUnderItsCaption) {
  Window w;
  const QSize sizes[] = {{426, 309}, {385, 221}, {409, 55}, {370, 141}, {395, 272}};
  const char* const captions[] = {"重现期P(年)", "降雨历时t(分钟)", "流量校正系数k", "汇水面积F(m2)", "综合径流系数ψ"};
  TFormMyHint* first = nullptr;
  for (int tag = 1; tag <= 5; ++tag) {
    auto* button = w->findChild<QToolButton*>(QStringLiteral("SpeedButton%1").arg(tag));
    TFormMyHint* help = w->PrepareParameterHelp(button);
    if (!first) first = help;
    EXPECT_EQ(help, first) << "the help window is made once and reused";
    EXPECT_EQ(help->windowTitle(), QString::fromUtf8(captions[tag - 1])) << tag;
    EXPECT_EQ(help->size(), sizes[tag - 1]) << tag;
    for (int other = 1; other <= 5; ++other) {
      QLabel* image = help->image(other);
      EXPECT_EQ(image->objectName(), QStringLiteral("Image%1").arg(other));
      EXPECT_EQ(image->isHidden(), other != tag) << tag << "/" << other;
    }
    EXPECT_EQ(help->image(tag)->pixmap().size(), sizes[tag - 1]) << "picture " << tag << " is not the drawn one";
    EXPECT_EQ(help->image(tag)->geometry(), QRect(QPoint(0, 0), sizes[tag - 1]));
  }
}

TEST(ParameterHelp, ButtonOpensTheWindowModallyAndAClickOnThePictureClosesIt) {
  Window w;
  w->show();
  auto* button = w->findChild<QToolButton*>(QStringLiteral("SpeedButton5"));
  bool seen = false;
  QTimer::singleShot(50, [&] {
    TFormMyHint* help = w->helpWindow();
    ASSERT_NE(help, nullptr);
    seen = help->isVisible() && help->isModal();
    EXPECT_EQ(help->windowTitle(), QStringLiteral("综合径流系数ψ"));
    QTest::mouseClick(help->image(5), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  });
  QTimer::singleShot(3000, [&] {
    if (w->helpWindow()) w->helpWindow()->reject();  // never hang the suite
  });
  button->click();
  EXPECT_TRUE(seen);
  EXPECT_FALSE(w->helpWindow()->isVisible());
}
