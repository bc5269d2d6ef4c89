#pragma once
#include "edit/PostFile.h"

#include <QString>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

// The window shown while a shared formula is uploaded: modal, with the bytes
// sent so far and "取消", which stops the upload. The owner keeps painting
// because the upload turns the event loop.
class ShareProgressDialog : public UploadMonitor {
 public:
  explicit ShareProgressDialog(QWidget* owner);
  ~ShareProgressDialog() override;

  void started(const std::function<void()>& cancel) override;
  void progress(qint64 sent, qint64 total) override;
  void finished() override;

  QProgressDialog* dialog() const { return dialog_.get(); }

 private:
  std::unique_ptr<QProgressDialog> dialog_;
  std::function<void()> cancel_;
};
