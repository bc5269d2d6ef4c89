#pragma once
#include "update/AboutInfo.h"
#include "update/HelpLinks.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

// FormAbout: the program version, the number of formulas in the database,
// the date of the data and the maker's web address. Created once and reused;
// the texts are set anew before every showing.
class TFormAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAbout(QWidget* parent = nullptr);

  void SetTexts(const AboutTexts& texts);
  // The link's target and visible text; an address that is not http or https
  // is shown as plain text and opens nothing.
  void SetWebAddress(const QString& address);
  void SetOpener(HelpLinks::Opener opener) { opener_ = std::move(opener); }

  QGroupBox* GroupBox5 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label_Version = nullptr;
  QLabel* Label_FormulaNum = nullptr;
  QLabel* Label_LastUpdateDate = nullptr;
  QLabel* LinkLabel1 = nullptr;
  QLabel* Label_CustomFile = nullptr;
  QLabel* Label_Licence = nullptr;  // "版权与许可": the licence and the third-party notices
  QPushButton* ButtonOK = nullptr;

 private:
  void LinkLabel1LinkClick(const QString& link);
  void layoutControls();
  // Fixed at the design width and the height its rows and note take.
  void fitHeight();

  HelpLinks::Opener opener_;
  QString noticesFile_;
};
