#pragma once
#include "app/StormSession.h"

#include <QMainWindow>
#include <memory>

class QListWidget;
class QComboBox;
class QPlainTextEdit;

// The main window. It translates events into calls of the session and copies
// the session's view model into its widgets.
class TFormStormCalc : public QMainWindow {
  Q_OBJECT
 public:
  // appDir/appDataDir default to the program folder and the user's roaming
  // application-data folder; tests pass their own.
  explicit TFormStormCalc(QString appDir = QString(), QString appDataDir = QString(), QWidget* parent = nullptr);
  ~TFormStormCalc() override;

  StormSession& session() { return *session_; }
  bool startedUp() const { return startedUp_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate(const QString& appDir, const QString& appDataDir);
  void ApplicationIdle();
  void FormDestroy();
  void applyView();

  std::unique_ptr<StormSession> session_;
  bool idleQueued_ = false;
  bool startedUp_ = false;
  bool destroyed_ = false;

  QListWidget* ListBoxProvince = nullptr;
  QListWidget* ListBoxCity = nullptr;
  QComboBox* ComboBoxFormulaInCity = nullptr;
  QPlainTextEdit* Memo_Result = nullptr;
};
