// The main window's commands that add, modify and delete formulas. The rules
// live in FormulaEditor; here the dialog is filled and shown, the question
// asked and the outcome shown.
#include "app/ui/CommandGroup.h"
#include "app/ui/UnitStormCalc.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "common/ui/Confirm.h"
#include "edit/FormulaEditing.h"
#include "edit/ui/UnitAddModifyFormula.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

void TFormStormCalc::buildEditCommands(QMenu* edit, QMenu* popup) {
  editCommands_ = new CommandGroup("EditCommands", this);
  edit->addSeparator();
  editCommands_->add(edit, "Menu_AddFormula", "添加新公式", [this] { buttonAddClick(); });
  editCommands_->add(edit, "Menu_ModifyFormula", "修改公式", [this] { ButtonModifyClick(); });
  edit->addSeparator();
  editCommands_->add(edit, "Menu_DeleteFormula", "删除公式", [this] { Menu_DelCurrentFormulaClick(); });
  popup->addSeparator();
  // The pop-up's "编辑公式" opens the current formula for modifying.
  editCommands_->add(popup, "Menu_EditFormula", "编辑公式", [this] { ButtonModifyClick(); });
  editCommands_->add(popup, "Menu_DelCurrentFormula", "删除公式", [this] { Menu_DelCurrentFormulaClick(); });
  connect(buttonAdd, &QPushButton::clicked, this, &TFormStormCalc::buttonAddClick);
  connect(ButtonModify, &QPushButton::clicked, this, &TFormStormCalc::ButtonModifyClick);
}

void TFormStormCalc::buttonAddClick() { AddOrModifyFormula(false); }

void TFormStormCalc::ButtonModifyClick() { AddOrModifyFormula(true); }

void TFormStormCalc::AddOrModifyFormula(bool modify, const FormulaFormValues* presets) {
  if (!databaseOpened_) return;
  const auto mode = modify ? FormulaEditor::Mode::Modify : FormulaEditor::Mode::Add;
  if (!FormAddModifyFormula) FormAddModifyFormula = new TFormAddModifyFormula(this);
  TFormAddModifyFormula& dialog = *FormAddModifyFormula;
  FormulaEditor editor(*session_);

  collectView();
  if (mode == FormulaEditor::Mode::Add) {
    dialog.setWindowTitle(QStringLiteral("添加"));
    dialog.setLocationEditable(true);
    dialog.setValues(presets ? *presets : FormulaEditor::AddPresets());
  } else {
    const FormulaFormValues before = dialog.values();
    try {
      dialog.setValues(editor.ModifyPresets({before.unitItem, before.styleItem, before.logItem}));
    } catch (const std::exception& e) {
      showError(ErrorText(e));
      return;
    }
    dialog.setWindowTitle(QStringLiteral("修改"));
    dialog.setLocationEditable(false);
  }
  const TInputData& last = session_->InputData;
  if (last.A_重现期 > 0 && last.A_降雨历时 > 0) dialog.setTrialInputs(last.A_重现期, last.A_降雨历时);

  const int result = dialogRunner_ ? dialogRunner_(dialog) : dialog.exec();
  if (result != QDialog::Accepted) return;

  FormulaFormValues values = dialog.values();
  // A compiled formula keeps its source and title only as it was compiled.
  if (presets && values.unitItem == presets->unitItem && values.styleItem == presets->styleItem &&
      values.logItem == presets->logItem && values.a1.trimmed() == presets->a1.trimmed() &&
      values.second.trimmed() == presets->second.trimmed() && values.b.trimmed() == presets->b.trimmed() &&
      values.n.trimmed() == presets->n.trimmed()) {
    values.source = presets->source;
    values.title = presets->title;
  }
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
    showError(ErrorText(e));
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
  FollowChoiceInToolWindows();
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
    showError(ErrorText(e));
    return;
  }
  const bool ok = questionAsker_ ? questionAsker_(question) : ConfirmOkCancel(this, question);
  if (!ok) return;
  runRoutine([&editor] { return editor.Delete(); });
  showCustomFileProblems();
}
