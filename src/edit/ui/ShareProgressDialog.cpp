#include "edit/ui/ShareProgressDialog.h"

#include <QProgressDialog>
#include <limits>

ShareProgressDialog::ShareProgressDialog(QWidget* owner)
    : dialog_(std::make_unique<QProgressDialog>(QStringLiteral("正在分享公式，请稍候……"), QStringLiteral("取消"), 0, 0,
                                                owner)) {
  dialog_->setObjectName(QStringLiteral("ShareProgressDialog"));
  dialog_->setWindowTitle(QStringLiteral("分享"));
  dialog_->setWindowModality(Qt::WindowModal);
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  dialog_->setMinimumDuration(0);
  // The button, the close box and Escape all stop the upload.
  const auto cancel = [this] {
    if (cancel_) cancel_();
  };
  QObject::connect(dialog_.get(), &QProgressDialog::canceled, dialog_.get(), cancel);
  QObject::connect(dialog_.get(), &QDialog::rejected, dialog_.get(), cancel);
}

ShareProgressDialog::~ShareProgressDialog() = default;

void ShareProgressDialog::started(const std::function<void()>& cancel) {
  cancel_ = cancel;
  dialog_->setLabelText(QStringLiteral("正在分享公式，请稍候……"));
  dialog_->setRange(0, 0);  // busy until the size is known
  dialog_->show();
}

void ShareProgressDialog::progress(qint64 sent, qint64 total) {
  if (total <= 0) return;
  // The bar counts in an int: bytes, or kilobytes for packages past 2 GB.
  const qint64 unit = total > std::numeric_limits<int>::max() ? 1024 : 1;
  dialog_->setRange(0, int(total / unit));
  dialog_->setValue(int(qMin(sent, total) / unit));
  if (sent >= total) dialog_->setLabelText(QStringLiteral("已发送，正在等待服务器回复……"));
}

void ShareProgressDialog::finished() {
  cancel_ = nullptr;
  dialog_->hide();
}
