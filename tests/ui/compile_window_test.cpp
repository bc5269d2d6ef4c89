// "工具 → 公式编制...": the compilation window as a user drives it, and the
// formula it hands to the add dialog.
#include "WindowTestSupport.h"
#include "compile/ui/UnitCompileFormula.h"
#include "edit/ui/UnitAddModifyFormula.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtCharts/QChart>

using namespace WindowTest;

namespace {

const QString kExample = QStringLiteral(NIMBRELLE_SOURCE_DIR "/docs/manual/examples/雨量样本.csv");

// Runs `action`, which opens a modal box, and returns the box's text; the
// box is closed at once.
QString BoxTextOf(const std::function<void()>& action) {
  QString text;
  QTimer::singleShot(0, [&text] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      text = box->text();
      box->buttons().first()->click();
    }
  });
  action();
  return text;
}

TFormCompileFormula* OpenFromMenu(Window& w) {
  auto* action = w->findChild<QAction*>(QStringLiteral("Menu_CompileFormula"));
  EXPECT_NE(action, nullptr);
  if (!action) return nullptr;
  EXPECT_EQ(action->text(), QStringLiteral("公式编制..."));
  action->trigger();
  QTest::qWait(30);
  return w->compileFormulaWindow();
}

TEST(CompileWindow, ShowsEveryStepOfTheManualsExample) {
  Window w;
  w.Start();
  TFormCompileFormula* c = OpenFromMenu(w);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->isVisible());
  EXPECT_FALSE(c->ButtonAddFormula->isEnabled());
  ASSERT_TRUE(c->LoadFile(kExample));
  EXPECT_TRUE(c->windowTitle().contains(QStringLiteral("雨量样本.csv")));

  // The sample as depths, a row per year.
  EXPECT_EQ(c->GridSample->rowCount(), 40);
  EXPECT_EQ(c->GridSample->columnCount(), 11);
  EXPECT_EQ(c->GridSample->verticalHeaderItem(0)->text(), QStringLiteral("1981"));
  EXPECT_TRUE(c->LabelBasis->text().contains(QStringLiteral("由1981–2020年资料编制")));

  // The frequency curves of 5 minutes: the points and three curves.
  EXPECT_EQ(c->ListDurations->count(), 12);
  EXPECT_EQ(c->ListDurations->currentItem()->text(), QStringLiteral("5分钟"));
  EXPECT_EQ(c->frequencyChart()->series().size(), 4);
  EXPECT_EQ(c->GridFits->item(0, 0)->text(), QStringLiteral("皮尔逊Ⅲ型"));
  // Every duration at once: a curve and the points each.
  c->ListDurations->setCurrentRow(0);
  EXPECT_EQ(c->frequencyChart()->series().size(), 22);

  // The table, the formula and its test as the core gives them.
  const CompilationResult& r = *c->result();
  EXPECT_EQ(c->GridTable->rowCount(), 11);
  EXPECT_EQ(c->GridTable->columnCount(), 8);
  EXPECT_EQ(c->GridTable->item(0, 3)->text(), QString::number(r.table.at(3, 0), 'f', 4));
  EXPECT_TRUE(c->LabelFormula->text().contains(r.FormulaText().toHtmlEscaped()));
  EXPECT_EQ(c->LabelVerdict->text(), r.Verdict());
  EXPECT_EQ(c->GridSingles->rowCount(), 8);
  EXPECT_GT(c->idfChart()->series().size(), 8);

  // The report and the charts go to files other programs open.
  QTemporaryDir dir;
  ASSERT_TRUE(c->ExportXlsx(dir.filePath(QStringLiteral("报告.xlsx"))));
  c->PageControl->setCurrentIndex(1);
  ASSERT_TRUE(c->ExportPng(dir.filePath(QStringLiteral("频率.png"))));
  c->PageControl->setCurrentIndex(3);
  ASSERT_TRUE(c->ExportSvg(dir.filePath(QStringLiteral("公式.svg"))));
  const auto start = [&](const char* name, qint64 n) {
    QFile f(dir.filePath(QString::fromUtf8(name)));
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
  };
  EXPECT_EQ(start("报告.xlsx", 2), QByteArray("PK"));
  EXPECT_EQ(start("频率.png", 4), QByteArray("\x89PNG"));
  EXPECT_TRUE(start("公式.svg", 400).contains("<svg"));
}

TEST(CompileWindow, BadFilesAndOptionsAreSaidAndLeaveNoResult) {
  Window w;
  w.Start();
  TFormCompileFormula* c = OpenFromMenu(w);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->LoadFile(kExample));
  // The sample read as a table is refused; the old result goes with it.
  c->ComboSource->setCurrentIndex(1);
  const QString text = BoxTextOf([&] { EXPECT_FALSE(c->ButtonCompileClick()); });
  EXPECT_TRUE(text.startsWith(QStringLiteral("出错：第3行第一列是“年份”"))) << text.toStdString();
  EXPECT_EQ(c->result(), nullptr);
  EXPECT_FALSE(c->ButtonXlsx->isEnabled());
  c->ComboSource->setCurrentIndex(0);
  c->ComboRange->setEditText(QStringLiteral("20-2"));
  EXPECT_TRUE(
      BoxTextOf([&] { EXPECT_FALSE(c->ButtonCompileClick()); }).contains(QStringLiteral("重现期范围“20-2”无效")));
  c->ComboRange->setEditText(QStringLiteral("2-100"));
  c->EditCsRatio->setText(QStringLiteral("3.5"));
  ASSERT_TRUE(c->ButtonCompileClick());
  EXPECT_EQ(c->result()->general.formula.pMax, 100);
  EXPECT_FALSE(c->result()->options.cs.free);
}

TEST(CompileWindow, AddingOpensTheAddDialogFilledAndSavesTheSource) {
  Window w;
  w.Start();
  ClickRow(w.ListBoxProvince, RowOf(w.ListBoxProvince, QStringLiteral("北京")));
  ClickRow(w.ListBoxCity, RowOf(w.ListBoxCity, QStringLiteral("北京(经典版)")));
  TFormCompileFormula* c = OpenFromMenu(w);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->LoadFile(kExample));
  c->EditTitle->setText(QStringLiteral("示例编制"));
  FormulaFormValues shown;
  w->setDialogRunner([&](TFormAddModifyFormula& dialog) {
    shown = dialog.values();
    return int(QDialog::Accepted);
  });
  c->ButtonAddFormulaClick();
  const TFormulaObject compiled = c->result()->Record();
  // The dialog came up with the city chosen in the main window and the formula.
  EXPECT_EQ(shown.province, QStringLiteral("北京"));
  EXPECT_EQ(shown.city, QStringLiteral("北京(经典版)"));
  EXPECT_EQ(shown.unitItem, 0);
  EXPECT_EQ(shown.styleItem, 0);
  EXPECT_EQ(shown.logItem, 0);
  EXPECT_EQ(shown.a1, compiled.a1);
  EXPECT_EQ(shown.second, compiled.c);
  EXPECT_EQ(shown.b, compiled.b);
  EXPECT_EQ(shown.n, compiled.n);
  // Saved, listed under its name and calculated, with its source in the report.
  EXPECT_TRUE(w.ComboBoxFormulaInCity->currentText().endsWith(QStringLiteral("示例编制")))
      << w.ComboBoxFormulaInCity->currentText().toStdString();
  EXPECT_TRUE(w.Memo_Result->toPlainText().contains(QStringLiteral("公式出处：由1981–2020年资料编制")))
      << w.Memo_Result->toPlainText().toStdString();

  // Changed in the dialog, the formula is no longer the compiled one: no source.
  w->setDialogRunner([&](TFormAddModifyFormula& dialog) {
    FormulaFormValues v = dialog.values();
    v.b = QStringLiteral("12");
    dialog.setValues(v);
    return int(QDialog::Accepted);
  });
  c->ButtonAddFormulaClick();
  EXPECT_TRUE(w.ComboBoxFormulaInCity->currentText().endsWith(QStringLiteral("自定义")))
      << w.ComboBoxFormulaInCity->currentText().toStdString();
  EXPECT_FALSE(w.Memo_Result->toPlainText().contains(QStringLiteral("公式出处：由1981")));
}

}  // namespace
