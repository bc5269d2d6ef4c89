#pragma once
#include "app/ui/FormulaPanel.h"
#include "app/ui/ListRows.h"
#include "app/ui/UnitStormCalc.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

// Helpers of the window tests: a main window over temporary program and
// application-data folders whose message boxes are recorded, its controls by
// name, and what QTest has no word for. Keys, clicks and waits are QTest's.
namespace WindowTest {

struct Message {
  QMessageBox::Icon icon;
  QString caption;
  QString text;
};

// How long a test waits for the window (QTest::qWaitFor) before it fails.
constexpr int kWaitMs = 10000;

// The main window's controls, found by their object names as a user's
// script would find them; the window keeps its own pointers private.
struct Controls {
  Controls() = default;
  explicit Controls(TFormStormCalc& form) { FindIn(form); }
  void FindIn(TFormStormCalc& form);

  QGroupBox* GroupBox1 = nullptr;
  QListWidget* ListBoxProvince = nullptr;
  QListWidget* ListBoxCity = nullptr;
  QPushButton* buttonAdd = nullptr;
  QPushButton* ButtonModify = nullptr;
  QComboBox* ComboBoxFormulaInCity = nullptr;
  FormulaPanel* PanelFormula = nullptr;
  QLabel* Label_Notice = nullptr;
  QLineEdit* EditRepeatYear = nullptr;
  QLineEdit* EditStormTime = nullptr;
  QLineEdit* EditFlowK = nullptr;
  QLineEdit* EditFlowArea = nullptr;
  QLineEdit* EditRunoffCoefficient = nullptr;
  RepeatYearComboBox* ComboBoxRepeatYear = nullptr;
  QPlainTextEdit* Memo_Result = nullptr;
  QPushButton* Button1 = nullptr;
  QAction* menu_ShowAreaDefine = nullptr;
  QAction* Menu_Exit = nullptr;
  QAction* Menu_help1 = nullptr;
  QAction* Menu_AddQQ = nullptr;
  QAction* Menu_About = nullptr;
  QMenu* PopupMenu1 = nullptr;
};

struct Window : Controls {
  QTemporaryDir appDir;
  QTemporaryDir dataDir;
  std::vector<Message> messages;
  std::unique_ptr<TFormStormCalc> form;

  // Creates the window; customLines become the custom formula file.
  explicit Window(const QStringList& customLines = {});
  // Shows it and waits for the deferred start-up (finding the controls again,
  // for a test that replaced the window).
  void Start();
  TFormStormCalc& operator*() { return *form; }
  TFormStormCalc* operator->() { return form.get(); }
};

// Clicks the row as the user does, with the mouse on its middle.
void ClickRow(QListWidget* list, int row);
int RowOf(QListWidget* list, const QString& text);
QStringList Items(const QListWidget* list);

}  // namespace WindowTest
