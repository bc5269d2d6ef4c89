#pragma once
#include "update/UpdateFlow.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <functional>

class QGroupBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// FormUpdate, the "自动升级" dialog: what is new, the progress bar, "升级" and
// "取消". The checks, the download and the installation are UpdateFlow's; the
// dialog shows them.
class TFormUpdate : public QDialog {
  Q_OBJECT
 public:
  using MessageSink = std::function<void(QMessageBox::Icon, const QString& caption, const QString& text)>;
  // Runs after a finished installation: starts the new program and the
  // replacement script and ends the program. Tests put in their own.
  using InstalledHandler = std::function<void(const UpdateInstaller::Result&)>;

  explicit TFormUpdate(UpdateFlow::Settings settings, QWidget* parent = nullptr);
  // Stops a running request before the controls go: the flow's last signals
  // must not reach a destroyed progress bar.
  ~TFormUpdate() override;

  // Keeps the address in UpdateCheckURL and runs the version check (FormCreate).
  // The dialog shows itself at once, window-modal, with "正在检查更新…" and
  // "取消"; it stays with what is new when a newer version is there, and
  // otherwise reports and closes. The dialog deletes itself when it closes.
  // While the check runs, the parent window shows the busy cursor.
  void CheckForUpdate(const QString& url);

  void setMessageSink(MessageSink sink) { messageSink_ = std::move(sink); }
  void setInstalledHandler(InstalledHandler handler) { installedHandler_ = std::move(handler); }
  UpdateFlow* flow() const { return flow_; }

  bool Bool_ShowUpdate = true;
  QGroupBox* GroupBox1 = nullptr;
  QPlainTextEdit* Memo_WhatNew = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* Button_OK = nullptr;
  QPushButton* Button_Cancle = nullptr;

  void Button_OKClick();
  void Button_CancleClick();

  // Starts the new program and the script (on Windows the script, which puts
  // the files in place and then starts the new program), then closes the
  // main window; a script that cannot start is an error box instead.
  static void StartNewVersion(const UpdateInstaller::Result& result, QWidget* mainWindow);

 signals:
  void checkDone(UpdateFlow::CheckResult result);
  void updateDone(UpdateFlow::UpdateResult result);

 protected:
  void reject() override;

 private:
  void layoutControls();
  void FormCreate(UpdateFlow::CheckResult result);
  void updateFinished(UpdateFlow::UpdateResult result);
  void showMessage(QMessageBox::Icon icon, const QString& caption, const QString& text);
  void endBusy();

  QString appDir_;
  UpdateFlow* flow_ = nullptr;
  MessageSink messageSink_;
  InstalledHandler installedHandler_;
  QPointer<QWidget> busyWindow_;  // the window showing the busy cursor for the check
};
