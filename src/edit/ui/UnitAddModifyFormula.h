#pragma once
#include "edit/FormulaEditing.h"

#include <QDialog>
#include <functional>

class BalloonHint;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

// FormAddModifyFormula: the modal dialog in which a formula is entered or
// changed, laid out as the notation so that the user fills in its blanks.
// It reads and writes no file: the main window fills it, shows it and takes
// its values.
class TFormAddModifyFormula : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAddModifyFormula(QWidget* owner);

  // A window size designed at 96 dots per inch, at `dotsPerInch`.
  static int ScaledHeight(int designed, int dotsPerInch) { return designed * dotsPerInch / 96; }
  static constexpr int kClosedHeight = 276;
  static constexpr int kOpenHeight = 418;

  // Puts the values in: the lists first (the preview runs), then the edits.
  void setValues(const FormulaFormValues& values);
  FormulaFormValues values() const;
  ShareRequest shareRequest() const;
  // Province and city are typed when adding, fixed when modifying.
  void setLocationEditable(bool editable);
  // P and t at which the entered formula's q is shown below it.
  void setTrialInputs(double P, double t);
  QString trialText() const;

  // The handlers, named after control and event.
  void FormShow();
  void ComboBoxType_YangShiChange();
  void ButtonOKClick();
  void CheckBoxShareClick();
  void ButtonAddClick();
  void ButtonDelClick();

  // The attachments' full paths, in list order.
  QStringList attachmentPaths() const;

  // Ways out of the dialog that the tests replace: the file-open dialog and
  // the removal question (true for OK).
  std::function<QStringList()> chooseFiles;
  std::function<bool(const QString& text)> confirm;

  BalloonHint* balloon() const { return BalloonHint1; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildControls();
  QLineEdit* editOf(FormulaEditing::Field field) const;
  void updateTrial();

  double trialP_ = 2;
  double trialT_ = 10;

 public:
  // The controls, by their names.
  QGroupBox* GroupBox1 = nullptr;
  QWidget* PanelOption = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* EditProvince = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* EditCity = nullptr;
  QLabel* Label4 = nullptr;
  QComboBox* ComboBoxType_DanWei = nullptr;
  QLabel* Label10 = nullptr;
  QComboBox* ComboBoxType_YangShi = nullptr;
  QLabel* Label16 = nullptr;
  QComboBox* ComboBoxType_DuiShu = nullptr;
  QFrame* Bevel3 = nullptr;
  QWidget* PanelExpression_1 = nullptr;
  QLabel* Label_qi_1 = nullptr;
  QWidget* PanelTop_1 = nullptr;
  QLineEdit* Edit_a1_1 = nullptr;
  QLabel* Label_LeftBracket_1 = nullptr;
  QLineEdit* Edit_c_1 = nullptr;
  QLabel* Label_LGLN_1 = nullptr;
  QLabel* Label_RightBracket_1 = nullptr;
  QFrame* Bevel1 = nullptr;
  QWidget* PanelBottom = nullptr;
  QLabel* Label17 = nullptr;
  QLineEdit* Edit_b_1 = nullptr;
  QLabel* Label7 = nullptr;
  QLineEdit* Edit_n_1 = nullptr;
  QLabel* LabelTrial = nullptr;  // the q of the entered formula
  QCheckBox* CheckBoxShare = nullptr;
  QPushButton* ButtonOK = nullptr;
  QPushButton* ButtonCancle = nullptr;
  QGroupBox* GroupBox_Share = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* EditMemo = nullptr;
  QLabel* Label8 = nullptr;
  QLineEdit* EditFormulaSourth = nullptr;
  QLabel* Label9 = nullptr;
  QListWidget* ListBoxAboutFiles = nullptr;
  QPushButton* ButtonAdd = nullptr;
  QPushButton* ButtonDel = nullptr;
  QLabel* LabelSharePrivacy = nullptr;  // the custom formulas go with a share

 private:
  BalloonHint* BalloonHint1 = nullptr;
};
