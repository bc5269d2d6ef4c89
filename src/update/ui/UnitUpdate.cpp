#include "update/ui/UnitUpdate.h"

#include "base/NimbrelleError.h"
#include "common/MemoFont.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString kErrorCaption = QStringLiteral("错误");
const QString kErrorPrefix = QStringLiteral("出错：");
const QString kInfoCaption = QStringLiteral("提示");
}  // namespace

TFormUpdate::TFormUpdate(UpdateFlow::Settings settings, QWidget* parent) : QDialog(parent), appDir_(settings.appDir) {
  setObjectName(QStringLiteral("FormUpdate"));
  setWindowTitle(QStringLiteral("自动升级"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFont(MemoFont());

  GroupBox1 = new QGroupBox(QStringLiteral("更新内容"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  Memo_WhatNew = new QPlainTextEdit(QStringLiteral("已经是最新版本"), GroupBox1);
  Memo_WhatNew->setObjectName(QStringLiteral("Memo_WhatNew"));
  Memo_WhatNew->setReadOnly(true);
  Memo_WhatNew->setFocusPolicy(Qt::NoFocus);
  Memo_WhatNew->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette tip = Memo_WhatNew->palette();
  tip.setColor(QPalette::Base, QApplication::palette().color(QPalette::ToolTipBase));
  tip.setColor(QPalette::Text, QApplication::palette().color(QPalette::ToolTipText));
  Memo_WhatNew->setPalette(tip);
  auto* frame = new QVBoxLayout(GroupBox1);
  frame->setContentsMargins(6, 4, 6, 6);
  frame->addWidget(Memo_WhatNew);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);

  Button_OK = new QPushButton(QStringLiteral("升级"), this);
  Button_OK->setObjectName(QStringLiteral("Button_OK"));
  Button_OK->setDefault(true);
  Button_Cancle = new QPushButton(QStringLiteral("取消"), this);
  Button_Cancle->setObjectName(QStringLiteral("Button_Cancle"));
  layoutControls();
  connect(Button_OK, &QPushButton::clicked, this, &TFormUpdate::Button_OKClick);
  connect(Button_Cancle, &QPushButton::clicked, this, &TFormUpdate::Button_CancleClick);

  flow_ = new UpdateFlow(UpdateFlow::WithDefaults(std::move(settings)), this);
  connect(flow_, &UpdateFlow::checkFinished, this, &TFormUpdate::FormCreate);
  connect(flow_, &UpdateFlow::updateFinished, this, &TFormUpdate::updateFinished);
  connect(flow_, &UpdateFlow::progress, this, [this](qint64 position, qint64 maximum) {
    // The bar counts in ints; a package past 2 GB is shown in kilobytes.
    const int scale = maximum > std::numeric_limits<int>::max() ? 1024 : 1;
    ProgressBar1->setRange(0, int(std::max<qint64>(maximum, 1) / scale));
    ProgressBar1->setValue(int(std::min(position, maximum) / scale));
  });
  installedHandler_ = [this](const UpdateInstaller::Result& result) {
    StartNewVersion(result, parentWidget() ? parentWidget()->window() : nullptr);
  };
}

void TFormUpdate::layoutControls() {
  // 314 × 271 at 96 dots per inch: what is new over the progress bar, the two
  // buttons at the bottom right.
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(8, 6, 8, 8);
  root->setSpacing(0);
  root->addWidget(GroupBox1, 1);
  root->addSpacing(6);
  ProgressBar1->setFixedHeight(18);
  root->addWidget(ProgressBar1);
  root->addSpacing(10);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addStretch(1);
  for (QPushButton* button : {Button_OK, Button_Cancle}) {
    button->setFixedSize(80, 27);
    buttons->addWidget(button);
  }
  root->addLayout(buttons);
  setFixedSize(314, 271);
}

TFormUpdate::~TFormUpdate() {
  endBusy();
  // The flow goes first, unheard: its destructor ends the running request.
  disconnect(flow_, nullptr, this, nullptr);
  delete flow_;
  flow_ = nullptr;
}

void TFormUpdate::CheckForUpdate(const QString& url) {
  Bool_ShowUpdate = true;
  if (QWidget* owner = parentWidget()) {
    busyWindow_ = owner->window();
    busyWindow_->setCursor(Qt::BusyCursor);
  }
  // The server may take its time: the dialog says what goes on at once, and
  // "取消" ends the check.
  Memo_WhatNew->setPlainText(QStringLiteral("正在检查更新…"));
  Button_OK->setEnabled(false);
  ProgressBar1->setRange(0, 0);
  show();
  flow_->CheckForUpdate(url);
}

void TFormUpdate::endBusy() {
  if (busyWindow_) busyWindow_->unsetCursor();
  busyWindow_ = nullptr;
}

void TFormUpdate::FormCreate(UpdateFlow::CheckResult result) {
  endBusy();
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  // Only a newer version keeps the dialog; a message goes to the main window.
  if (result != UpdateFlow::CheckResult::Newer) hide();
  switch (result) {
    case UpdateFlow::CheckResult::Newer:
      Memo_WhatNew->setPlainText(flow_->info().whatNewText());
      Button_OK->setEnabled(true);
      // While the check ran "取消" held the focus and with it the default;
      // Enter upgrades again.
      Button_OK->setDefault(true);
      Button_OK->setFocus();
      show();
      break;
    case UpdateFlow::CheckResult::Latest:
      Bool_ShowUpdate = false;
      showMessage(QMessageBox::Information, kInfoCaption, QStringLiteral("已经是最新版本了"));
      break;
    case UpdateFlow::CheckResult::Failed:
      Bool_ShowUpdate = false;
      showMessage(QMessageBox::Critical, kErrorCaption, kErrorPrefix + flow_->errorMessage());
      break;
    case UpdateFlow::CheckResult::Cancelled: Bool_ShowUpdate = false; break;
  }
  emit checkDone(result);
  if (!Bool_ShowUpdate) deleteLater();
}

void TFormUpdate::Button_OKClick() {
  // A system-wide installation belongs to the package manager.
  try {
    UpdateInstaller::CheckWritable(appDir_);
  } catch (const NimbrelleError& e) {
    showMessage(QMessageBox::Information, kInfoCaption, e.message());
    return;
  }
  showMessage(QMessageBox::Information, kInfoCaption,
              QStringLiteral("防护软件可能影响自动升级\r\n如不能正常升级，请关闭防护软件或直接到网站下载"));
  Button_OK->setEnabled(false);
  flow_->StartUpdate();
}

void TFormUpdate::updateFinished(UpdateFlow::UpdateResult result) {
  if (result == UpdateFlow::UpdateResult::Failed)
    showMessage(QMessageBox::Critical, kErrorCaption, kErrorPrefix + flow_->errorMessage());
  emit updateDone(result);
  if (result == UpdateFlow::UpdateResult::Installed && installedHandler_) installedHandler_(flow_->installed());
}

void TFormUpdate::Button_CancleClick() {
  flow_->Cancel();
  close();
}

void TFormUpdate::reject() {
  flow_->Cancel();
  QDialog::reject();
}

void TFormUpdate::StartNewVersion(const UpdateInstaller::Result& result, QWidget* mainWindow) {
  try {
    UpdateInstaller::Launch(result);
  } catch (const NimbrelleError& e) {
    QMessageBox box(QMessageBox::Critical, kErrorCaption, kErrorPrefix + e.message(), QMessageBox::Ok, mainWindow);
    box.exec();
    return;
  }
  // Let the full bar show before the program ends through its normal shut-down.
  QTimer::singleShot(600, qApp, [mainWindow] {
    if (mainWindow)
      mainWindow->close();
    else
      qApp->quit();
  });
}

void TFormUpdate::showMessage(QMessageBox::Icon icon, const QString& caption, const QString& text) {
  if (messageSink_) {
    messageSink_(icon, caption, text);
    return;
  }
  QMessageBox box(icon, caption, text, QMessageBox::Ok, isVisible() ? this : parentWidget());
  box.exec();
}
