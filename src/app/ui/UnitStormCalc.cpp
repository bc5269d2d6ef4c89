#include "app/ui/UnitStormCalc.h"

#include "app/MemoFont.h"
#include "app/Platform.h"
#include "store/NimbrelleError.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

TFormStormCalc::TFormStormCalc(QString appDir, QString appDataDir, QWidget* parent) : QMainWindow(parent) {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  ListBoxProvince = new QListWidget(central);
  ListBoxCity = new QListWidget(central);
  ComboBoxFormulaInCity = new QComboBox(central);
  ComboBoxFormulaInCity->addItem(QStringLiteral("公式一"));
  Memo_Result = new QPlainTextEdit(central);
  Memo_Result->setReadOnly(true);
  layout->addWidget(ListBoxProvince);
  layout->addWidget(ListBoxCity);
  layout->addWidget(ComboBoxFormulaInCity);
  layout->addWidget(Memo_Result);
  setCentralWidget(central);
  FormCreate(appDir.isEmpty() ? Platform::ProgramDir() : appDir,
             appDataDir.isEmpty() ? Platform::RoamingAppDataDir() : appDataDir);
}

TFormStormCalc::~TFormStormCalc() { FormDestroy(); }

void TFormStormCalc::FormCreate(const QString& appDir, const QString& appDataDir) {
  AppPaths paths = AppStart::PreparePaths(appDir, appDataDir);
  paths.DatabaseFilePath = AppStart::WriteWorkingDatabase();
  session_ = std::make_unique<StormSession>(paths, MemoFontMeasure());
}

void TFormStormCalc::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!idleQueued_) {
    idleQueued_ = true;
    // The slow start-up waits until the window is on screen.
    QTimer::singleShot(0, this, &TFormStormCalc::ApplicationIdle);
  }
}

void TFormStormCalc::ApplicationIdle() {
  if (startedUp_) return;
  startedUp_ = true;
  try {
    const StormSession::OpenOutcome opened = session_->OpenDatabase();
    switch (opened.result) {
      case StormSession::OpenResult::MissingFile:
        QMessageBox::critical(this, QStringLiteral("信息"), opened.message);
        QTimer::singleShot(0, this, &QWidget::close);
        return;
      case StormSession::OpenResult::ConnectionFailed:
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("出错：") + opened.message);
        QTimer::singleShot(0, this, &QWidget::close);
        return;
      case StormSession::OpenResult::WrongVersion:
        QTimer::singleShot(0, this, &QWidget::close);
        return;
      case StormSession::OpenResult::Ok: break;
    }
    session_->LoadLastData();
  } catch (const NimbrelleError& e) {
    applyView();
    QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("出错：") + e.message());
  }
  applyView();
  setWindowTitle(QStringLiteral("Nimbrelle(Ver%1)").arg(QStringLiteral("1.21")));
}

void TFormStormCalc::FormDestroy() {
  if (destroyed_ || !session_) return;
  destroyed_ = true;
  session_->CloseDatabase();
  try {
    session_->SaveLastData();
  } catch (const NimbrelleError&) {
    // The working file is removed all the same.
  }
  QFile::remove(session_->paths.DatabaseFilePath);
}

void TFormStormCalc::applyView() {
  const ViewState& v = session_->view;
  QSignalBlocker b1(ListBoxProvince), b2(ListBoxCity), b3(ComboBoxFormulaInCity);
  ListBoxProvince->clear();
  ListBoxProvince->addItems(v.provinces);
  ListBoxProvince->setCurrentRow(v.provinceIndex);
  ListBoxCity->clear();
  ListBoxCity->addItems(v.cities);
  ListBoxCity->setCurrentRow(v.cityIndex);
  ComboBoxFormulaInCity->clear();
  ComboBoxFormulaInCity->addItems(v.formulaItems);
  ComboBoxFormulaInCity->setCurrentIndex(v.formulaIndex);
  Memo_Result->setPlainText(v.report);
}
