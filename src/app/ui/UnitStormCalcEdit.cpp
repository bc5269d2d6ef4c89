// The main window's commands that add, modify and delete formulas. The rules
// live in FormulaEditor; here the dialog is filled and shown, the question
// asked and the outcome shown.
#include "app/ui/UnitStormCalc.h"
#include "base/NimbrelleError.h"
#include "common/ui/Confirm.h"
#include "edit/FormulaEditing.h"
#include "edit/ui/UnitAddModifyFormula.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace {

QString messageOf(const std::exception& e) {
  if (const auto* nimbrelle = dynamic_cast<const NimbrelleError*>(&e)) return nimbrelle->message();
  return QString::fromLocal8Bit(e.what());
}

}  // namespace

void TFormStormCalc::connectEditCommands() {
  connect(buttonAdd, &QPushButton::clicked, this, &TFormStormCalc::buttonAddClick);
  connect(Menu_AddFormula, &QAction::triggered, this, &TFormStormCalc::buttonAddClick);
  connect(ButtonModify, &QPushButton::clicked, this, &TFormStormCalc::ButtonModifyClick);
  connect(Menu_ModifyFormula, &QAction::triggered, this, &TFormStormCalc::ButtonModifyClick);
  // The pop-up's "编辑公式" opens the current formula for modifying.
  connect(Menu_EditFormula, &QAction::triggered, this, &TFormStormCalc::ButtonModifyClick);
  connect(Menu_DeleteFormula, &QAction::triggered, this, &TFormStormCalc::Menu_DelCurrentFormulaClick);
  connect(Menu_DelCurrentFormula, &QAction::triggered, this, &TFormStormCalc::Menu_DelCurrentFormulaClick);
}

void TFormStormCalc::buttonAddClick() { AddOrModifyFormula(false); }

void TFormStormCalc::ButtonModifyClick() { AddOrModifyFormula(true); }

void TFormStormCalc::AddOrModifyFormula(bool modify) {
  if (!databaseOpened_) return;
  const auto mode = modify ? FormulaEditor::Mode::Modify : FormulaEditor::Mode::Add;
  if (!FormAddModifyFormula) FormAddModifyFormula = new TFormAddModifyFormula(this);
  TFormAddModifyFormula& dialog = *FormAddModifyFormula;
  FormulaEditor editor(*session_);

  collectView();
  if (mode == FormulaEditor::Mode::Add) {
    dialog.setWindowTitle(QStringLiteral("添加"));
    dialog.setLocationEditable(true);
    dialog.setValues(FormulaEditor::AddPresets());
  } else {
    const FormulaFormValues before = dialog.values();
    try {
      dialog.setValues(editor.ModifyPresets({before.unitItem, before.styleItem, before.logItem}));
    } catch (const std::exception& e) {
      showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：") + messageOf(e));
      return;
    }
    dialog.setWindowTitle(QStringLiteral("修改"));
    dialog.setLocationEditable(false);
  }
  const TInputData& last = session_->calc.InputData;
  if (last.A_重现期 > 0 && last.A_降雨历时 > 0) dialog.setTrialInputs(last.A_重现期, last.A_降雨历时);

  const int result = dialogRunner_ ? dialogRunner_(dialog) : dialog.exec();
  if (result != QDialog::Accepted) return;

  const FormulaFormValues values = dialog.values();
  int id = 0;
  try {
    try {
      id = editor.Save(values, mode);
    } catch (const EncodingChangeNeeded& e) {
      // The file stays GBK unless the user agrees to UTF-8.
      const QString question =
          e.message() + QStringLiteral("。\r\n改存为带字节顺序标记的UTF-8编码吗？（本程序各版本都能读取）");
      const bool ok = questionAsker_ ? questionAsker_(question) : ConfirmOkCancel(this, question);
      if (!ok) return;
      id = editor.Save(values, mode, EncodingChange::AllowUtf8);
    }
  } catch (const std::exception& e) {
    // Nothing was written. A formula changed meanwhile by another program has
    // had its city chosen again: the lists show it as it now is.
    applyView();
    showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：") + messageOf(e));
    return;
  }
  // The formula is saved: whatever becomes of the share, the reload runs.
  const ShareRequest share = dialog.shareRequest();
  if (share.share) ShareFormula(share);

  collectView();
  const CalcOutcome outcome = editor.ReloadAndSelect(values.province, values.city, id);
  applyView();
  showOutcome(outcome);
  showCustomFileProblems();
}

void TFormStormCalc::showCustomFileProblems() {
  const QStringList problems = session_->custom.TakeNewProblems();
  if (problems.isEmpty()) return;
  showMessage(QMessageBox::Warning, QStringLiteral("提示"),
              problems.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n其余的公式照常可用。"));
}

void TFormStormCalc::Menu_DelCurrentFormulaClick() {
  if (!databaseOpened_) return;
  collectView();
  FormulaEditor editor(*session_);
  QString question;
  try {
    question = editor.DeleteQuestion();
  } catch (const std::exception& e) {
    showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：") + messageOf(e));
    return;
  }
  const bool ok = questionAsker_ ? questionAsker_(question) : ConfirmOkCancel(this, question);
  if (!ok) return;
  runRoutine([&editor] { return editor.Delete(); });
  showCustomFileProblems();
}
