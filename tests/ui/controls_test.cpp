// The main window's controls as the user first sees them, its menus and the
// formula panel's layout.
#include "WindowTestSupport.h"
#include "app/ui/FormulaPanel.h"
#include "app/ui/ListRows.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using namespace WindowTest;

namespace {

QString textOf(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  return QStringLiteral("<no text>");
}

// Captions of a menu's items, separators as "-".
QStringList captions(const QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

}  // namespace

TEST(MainWindowControls, NamesCaptionsAndInitialTexts) {
  Window w;
  struct Row {
    const char* name;
    const char* text;
  };
  const Row rows[] = {
      {"Label2", "省/直辖市："},
      {"Label3", "市/地："},
      {"buttonAdd", "添加"},
      {"ButtonModify", "修改"},
      {"LabelFormulaTitle", "暴雨强度："},
      {"LabelFormulaLeft", "i = "},
      {"LabelFormulaTop", "2011(1+0.811lgP)"},
      {"LabelFormulaBottom1", "(t+8)"},
      {"LabelFormulaBottom2", "0.711"},
      {"LabelFormulaRight", "L/s.ha"},
      {"Label_Notice", "出处："},
      {"SpeedButton1", "重现期P(年)："},
      {"SpeedButton2", "降雨历时t(分钟)："},
      {"SpeedButton3", "流量校正系数k："},
      {"SpeedButton4", "汇水面积F(m2)："},
      {"SpeedButton5", "综合径流系数ψ："},
      {"EditRepeatYear", "2"},
      {"EditStormTime", "10"},
      {"EditFlowK", "1"},
      {"EditFlowArea", "500"},
      {"EditRunoffCoefficient", "0.65"},
      {"Button1", "全部测试"},
  };
  for (const Row& row : rows) {
    auto* widget = w->findChild<QWidget*>(QString::fromLatin1(row.name));
    ASSERT_NE(widget, nullptr) << row.name;
    EXPECT_EQ(textOf(widget), QString::fromUtf8(row.text)) << row.name;
  }
  for (const char* name : {"GroupBox1", "ListBoxProvince", "ListBoxCity", "ComboBoxFormulaInCity", "PanelFormula",
                           "PanelMid", "Bevel1", "PanelBottom", "ComboBoxRepeatYear", "Memo_Result"}) {
    EXPECT_NE(w->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
  }
  EXPECT_EQ(w->objectName(), QStringLiteral("FormStormCalc"));

  const char* const placeholders[] = {"重现期P", "输入暴雨历时t", "流量矫正系数k", "汇水面积F", "综合径流系数ψ"};
  for (int i = 0; i < 5; ++i) {
    QLineEdit* edit = w->inputEdit(static_cast<Input>(i));
    EXPECT_EQ(edit->placeholderText(), QString::fromUtf8(placeholders[i])) << i;
    EXPECT_TRUE(edit->alignment() & Qt::AlignHCenter) << i;
    EXPECT_FALSE(edit->testAttribute(Qt::WA_InputMethodEnabled)) << i;
    auto* button = w->findChild<QToolButton*>(QStringLiteral("SpeedButton%1").arg(i + 1));
    ASSERT_NE(button, nullptr) << i;
    EXPECT_TRUE(button->autoRaise());
  }

  ASSERT_EQ(w.ComboBoxFormulaInCity->count(), 1);
  EXPECT_EQ(w.ComboBoxFormulaInCity->itemText(0), QStringLiteral("公式一"));
  EXPECT_EQ(w.ListBoxProvince->count(), 0);
  EXPECT_EQ(w.ListBoxCity->count(), 0);
  EXPECT_EQ(w.ListBoxProvince->width(), 90);
  EXPECT_EQ(w.ListBoxCity->width(), 90);
  EXPECT_EQ(w.GroupBox1->height(), 270);
  EXPECT_TRUE(w.Memo_Result->isReadOnly());
  EXPECT_TRUE(w.Memo_Result->toPlainText().isEmpty());
  EXPECT_EQ(w.Memo_Result->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_TRUE(w.ComboBoxRepeatYear->isHidden());
  EXPECT_EQ(w.ComboBoxRepeatYear->maxVisibleItems(), 10);
  EXPECT_TRUE(w.Button1->isHidden());
  EXPECT_EQ(w.Button1->x(), -100);
}

TEST(MainWindowControls, WindowFrameAndClientArea) {
  Window w;
  w->show();
  (void)QTest::qWaitFor([&] { return w->centralWidget()->width() > 100; }, kWaitMs);
  EXPECT_EQ(w->centralWidget()->size(), QSize(459, 591));
  const Qt::WindowFlags flags = w->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(w->font().pixelSize(), 12);
  EXPECT_EQ(w.Memo_Result->font().pixelSize(), 12);

  // A wider window widens the formula panel, the notice and the edits with it;
  // the lists keep their width.
  const int panel = w.PanelFormula->width();
  const int notice = w.Label_Notice->width();
  const int edit = w.EditFlowArea->width();
  w->resize(w->width() + 100, w->height());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.PanelFormula->width() != panel; }, 3000));
  EXPECT_EQ(w.PanelFormula->width(), panel + 100);
  EXPECT_EQ(w.Label_Notice->width(), notice + 100);
  EXPECT_EQ(w.EditFlowArea->width(), edit + 100);
  EXPECT_EQ(w.ListBoxProvince->width(), 90);
  EXPECT_EQ(w.PanelFormula->geometry().topLeft(), QPoint(210, 56));
}

TEST(MainWindowControls, WindowDoesNotShrinkBelowItsDesignSize) {
  Window w;
  w.Start();
  const int edit = w.EditFlowArea->width();
  const int panel = w.PanelFormula->width();
  w->resize(330, 420);
  QTest::qWait(100);
  // 96 dots per inch here: the design size itself.
  EXPECT_GE(w->centralWidget()->width(), 459);
  EXPECT_GE(w->centralWidget()->height(), 591);
  EXPECT_EQ(w.EditFlowArea->width(), edit);
  EXPECT_EQ(w.PanelFormula->width(), panel);
  EXPECT_GT(w.Memo_Result->height(), 200);
}

// A window manager may maximise the window although it offers no maximise
// button: the window grows no wider than a third over its design width (the
// formula and the inputs stay together), and the report takes the height.
TEST(MainWindowControls, AMaximisedWindowKeepsItsLayoutTogether) {
  Window w;
  w.Start();
  const int report = w.Memo_Result->height();
  w->resize(1920, 1080);
  QTest::qWait(50);
  EXPECT_LE(w->centralWidget()->width(), 459 * 4 / 3);
  EXPECT_GE(w->centralWidget()->width(), 459);
  EXPECT_GT(w.Memo_Result->height(), report + 300);
  // The symbol stays beside its fraction: the numerator's text starts close
  // to it.
  FormulaPanel* panel = w.PanelFormula;
  const int numeratorText =
      QFontMetrics(panel->LabelFormulaTop->font()).horizontalAdvance(panel->LabelFormulaTop->text());
  const int gap = (panel->PanelMid->width() - numeratorText) / 2;
  EXPECT_LT(gap, 120) << "the symbol stands " << gap << " px away from its formula";
  // The input edits are no wider than a number needs.
  EXPECT_LT(w.EditFlowArea->width(), 300);
}

TEST(MainWindowControls, TheFormulaBoxKeepsTheFormulaNumberWhenItShortensATitle) {
  Window w;
  w.Start();
  auto* combo = static_cast<MiddleElidedComboBox*>(w.ComboBoxFormulaInCity);
  const auto measure = [combo](const QString& text) { return combo->fontMetrics().horizontalAdvance(text); };
  const QStringList items = {QStringLiteral("公式一 DB11/T 969-2016 II区 t≤120min 短历时"),
                             QStringLiteral("公式二 DB11/T 969-2016 II区 t>120min 长历时")};
  for (const QString& item : items) {
    const QString shown = MiddleElidedComboBox::ShownCaption(item, 150, items, measure);
    EXPECT_TRUE(shown.startsWith(item.left(4))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_LE(measure(shown), 150) << shown.toStdString();
  }
  // The two shortened titles still differ.
  EXPECT_NE(MiddleElidedComboBox::ShownCaption(items[0], 150, items, measure),
            MiddleElidedComboBox::ShownCaption(items[1], 150, items, measure));
  // A caption that fits is shown as it is; one without a number is shortened
  // in the middle.
  EXPECT_EQ(MiddleElidedComboBox::ShownCaption(QStringLiteral("公式一 短"), 150, items, measure),
            QStringLiteral("公式一 短"));
  EXPECT_TRUE(MiddleElidedComboBox::ShownCaption(QStringLiteral("插值法公式 P=5.5 由相邻重现期的公式插值得到"), 120,
                                                 items, measure)
                  .contains(QStringLiteral("…")));

  // On the window: the current city's longest title, in a box made narrow.
  ClickRow(w.ListBoxProvince, RowOf(w.ListBoxProvince, QStringLiteral("北京")));
  ClickRow(w.ListBoxCity, RowOf(w.ListBoxCity, QStringLiteral("北京I区")));
  combo->setFixedWidth(120);
  QTest::qWait(20);
  const QString shown = combo->shownText();
  EXPECT_NE(shown, combo->currentText());
  EXPECT_TRUE(shown.startsWith(combo->currentText().section(u' ', 0, 0) + u' ')) << shown.toStdString();
}

TEST(MainWindowControls, MenusAndTheFormulaPopup) {
  Window w;
  const QList<QAction*> top = w->menuBar()->actions();
  ASSERT_EQ(top.size(), 4);
  EXPECT_EQ(top[0]->text(), QStringLiteral("文件(&F)"));
  EXPECT_EQ(top[1]->text(), QStringLiteral("编辑(&E)"));
  EXPECT_EQ(top[2]->text(), QStringLiteral("工具(&T)"));
  EXPECT_EQ(top[3]->text(), QStringLiteral("帮助(&H)"));
  EXPECT_EQ(captions(top[0]->menu()), (QStringList{"显示适用范围图示", "-", "退出"}));
  EXPECT_EQ(captions(top[1]->menu()),
            (QStringList{"保存公式图片(BMP格式)", "保存公式图片(JPG格式)", "保存公式图片(PNG格式)", "-", "添加新公式",
                         "修改公式", "-", "删除公式"}));
  EXPECT_EQ(captions(top[2]->menu()),
            (QStringList{"强度-历时曲线", "暴雨强度查算表", "设计暴雨雨型", "-", "批量计算...", "公式编制..."}));
  EXPECT_EQ(captions(top[3]->menu()), (QStringList{"帮助", "检查更新...", "-", "加QQ讨论群", "-", "关于"}));
  EXPECT_EQ(captions(w.PopupMenu1), (QStringList{"保存公式图片(BMP格式)", "保存公式图片(JPG格式)",
                                                 "保存公式图片(PNG格式)", "-", "编辑公式", "删除公式"}));
  EXPECT_TRUE(w.menu_ShowAreaDefine->isCheckable());
  EXPECT_TRUE(w.menu_ShowAreaDefine->isChecked());

  // Every item can be found by its name.
  for (const char* name : {"BMP1",
                           "JPG1",
                           "PNG1",
                           "BMP2",
                           "mniJPG2",
                           "mniPNG2",
                           "Menu_AddFormula",
                           "Menu_ModifyFormula",
                           "Menu_DeleteFormula",
                           "Menu_EditFormula",
                           "Menu_DelCurrentFormula",
                           "Menu_IdfCurves",
                           "Menu_IntensityTable",
                           "Menu_DesignStorm",
                           "Menu_BatchCalc",
                           "Menu_CompileFormula",
                           "Menu_help1",
                           "Menu_CheckUpdate",
                           "Menu_AddQQ",
                           "Menu_About"})
    EXPECT_NE(w->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
  // The formula labels open the pop-up menu.
  for (QLabel* label :
       {w.PanelFormula->LabelFormulaLeft, w.PanelFormula->LabelFormulaTop, w.PanelFormula->LabelFormulaBottom1,
        w.PanelFormula->LabelFormulaBottom2, w.PanelFormula->LabelFormulaRight}) {
    EXPECT_EQ(label->contextMenuPolicy(), Qt::CustomContextMenu) << label->objectName().toStdString();
  }
}

TEST(MainWindowControls, ExitClosesAndTheCheckItemTogglesTheAreaPicture) {
  Window w;
  w.Start();
  w.menu_ShowAreaDefine->trigger();
  EXPECT_FALSE(w.menu_ShowAreaDefine->isChecked());
  EXPECT_FALSE(w->session().view.showAreaPicture);
  w.menu_ShowAreaDefine->trigger();
  EXPECT_TRUE(w->session().view.showAreaPicture);

  ASSERT_TRUE(w->isVisible());
  w.Menu_Exit->trigger();
  EXPECT_FALSE(w->isVisible());
}

// The formula panel: denominator and exponent centred under the numerator,
// plain mode, resizing.
TEST(FormulaPanelLayout, DenominatorAndExponentSitCentredUnderTheNumerator) {
  struct Row {
    const char* numerator;
    const char* denominator;
    const char* exponent;
  };
  const Row rows[] = {
      {"2011(1+0.811lgP)", "(t+8)", "0.711"},
      {"4234.323(1+0.952lgP)", "(t+18.1)", "0.870"},
      {"167A", "(t+b)", ""},                  // no exponent: the denominator alone is centred
      {"1", "(t+12.345678+0.5lgP)", "0.65"},  // denominator wider than the numerator
  };
  QWidget host;
  FormulaPanel panel(&host);
  panel.setGeometry(0, 0, 228, 42);
  host.show();
  for (const Row& row : rows) {
    PanelState state;
    state.symbol = QStringLiteral("q=");
    state.numerator = QString::fromUtf8(row.numerator);
    state.denominator = QString::fromUtf8(row.denominator);
    state.exponent = QString::fromUtf8(row.exponent);
    state.unit = QStringLiteral("(L/s.ha)");
    panel.ShowNotation(state);
    const int w1 = QFontMetrics(panel.LabelFormulaBottom1->font()).horizontalAdvance(state.denominator);
    const int w2 = QFontMetrics(panel.LabelFormulaBottom2->font()).horizontalAdvance(state.exponent);
    const int top = panel.LabelFormulaTop->width();
    const int expected = std::clamp((top - w1 - w2) / 2 + w1, 0, panel.PanelBottom->width() - 2);
    EXPECT_EQ(panel.LabelFormulaBottom1->width(), expected) << row.numerator;
    EXPECT_EQ(panel.LabelFormulaBottom2->x(), panel.LabelFormulaBottom1->geometry().right() + 1) << row.numerator;
    EXPECT_EQ(panel.LabelFormulaTop->height(), 42 / 2 - 1);
    EXPECT_EQ(panel.Bevel1->height(), 2);
    EXPECT_EQ(panel.Bevel1->y(), panel.LabelFormulaTop->height());
    // Symbol and unit keep their own width; the fraction has the rest.
    EXPECT_EQ(panel.LabelFormulaLeft->x(), 0);
    EXPECT_EQ(panel.LabelFormulaRight->geometry().right(), 227);
    EXPECT_EQ(panel.PanelMid->x(), panel.LabelFormulaLeft->width() + 2);
    EXPECT_EQ(panel.PanelMid->geometry().right() + 2, panel.LabelFormulaRight->x() - 1);
  }

  // A wider panel keeps the centring.
  panel.resize(400, 42);
  const int w1 = QFontMetrics(panel.LabelFormulaBottom1->font()).horizontalAdvance(panel.LabelFormulaBottom1->text());
  const int w2 = QFontMetrics(panel.LabelFormulaBottom2->font()).horizontalAdvance(panel.LabelFormulaBottom2->text());
  EXPECT_EQ(panel.LabelFormulaBottom1->width(), (panel.LabelFormulaTop->width() - w1 - w2) / 2 + w1);
}

TEST(FormulaPanelLayout, PlainModeHidesTheNotationAndShowsTheSentence) {
  QWidget host;
  FormulaPanel panel(&host);
  panel.setGeometry(0, 0, 228, 42);
  host.show();
  PanelState plain;
  plain.mode = PanelMode::Plain;
  plain.caption = QStringLiteral("没有对应的公式");
  panel.ShowNotation(plain);
  EXPECT_TRUE(panel.LabelFormulaLeft->isHidden());
  EXPECT_TRUE(panel.LabelFormulaRight->isHidden());
  EXPECT_TRUE(panel.PanelMid->isHidden());
  EXPECT_EQ(panel.caption(), QStringLiteral("没有对应的公式"));

  panel.ShowNotation(PanelState{});
  EXPECT_FALSE(panel.LabelFormulaLeft->isHidden());
  EXPECT_FALSE(panel.PanelMid->isHidden());
  EXPECT_TRUE(panel.caption().isEmpty());
}

// The hidden "全部测试" button walks every province, city and formula and
// reports what fails in one message; every city's choice runs, 石家庄's too.
TEST(MainWindowSweep, HiddenTestButtonWalksEveryCityAndReportsFailuresOnce) {
  Window w({QStringLiteral("50001|河北|石家庄|4369|1|2||3|x"), QStringLiteral("50002|江苏|南京|4369|1|2||3|x")});
  w.Start();
  ASSERT_TRUE(w.messages.empty());
  w.Button1->click();
  ASSERT_EQ(w.messages.size(), 1u);
  const Message& m = w.messages.front();
  EXPECT_EQ(m.icon, QMessageBox::Critical);
  EXPECT_TRUE(m.text.startsWith(QStringLiteral("全部测试：2处出错"))) << m.text.toStdString();
  EXPECT_TRUE(m.text.contains(QStringLiteral("河北 石家庄"))) << m.text.toStdString();
  EXPECT_TRUE(m.text.contains(QStringLiteral("江苏 南京"))) << m.text.toStdString();
  // The walk ends on the last city of the last province, shown as chosen.
  EXPECT_EQ(w.ListBoxProvince->currentRow(), w.ListBoxProvince->count() - 1);
  EXPECT_EQ(w.ListBoxCity->currentRow(), w.ListBoxCity->count() - 1);
  EXPECT_FALSE(w.Memo_Result->toPlainText().isEmpty());
}
