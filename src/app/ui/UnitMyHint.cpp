/*
 * Builds five hidden picture labels up front in one fixed-size dialog and reveals one per request.
 * ShowPicture sizes the window to the chosen label, and the dialog filters the labels' events so
 * that a left-button release on a picture accepts the dialog, which ends a modal exec(). Tags
 * count from 1, the arrays behind them from 0.
 */
#include "app/ui/UnitMyHint.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

namespace {
constexpr std::array<QSize, 5> kPictureSizes{QSize(426, 309), QSize(385, 221), QSize(409, 55), QSize(370, 141),
                                             QSize(395, 272)};
}

// A tag outside 1 to 5 throws std::out_of_range: 6 becomes index 5, and 0 wraps to a huge index in
// the cast.
QSize TFormMyHint::PictureSize(int tag) { return kPictureSizes.at(static_cast<size_t>(tag - 1)); }

TFormMyHint::TFormMyHint(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FormMyHint"));
  for (int tag = 1; tag <= 5; ++tag) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("Image%1").arg(tag));
    QPixmap picture(QStringLiteral(":/help/help%1.png").arg(tag));
    if (picture.isNull()) {
      // Never an empty window: a blank card of the right size stands in.
      picture = QPixmap(PictureSize(tag));
      picture.fill(Qt::white);
    }
    label->setPixmap(picture);
    label->setFixedSize(picture.size());
    label->setScaledContents(false);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
    label->hide();
    images_[static_cast<size_t>(tag - 1)] = label;
  }
}

void TFormMyHint::ShowPicture(int tag, const QString& caption) {
  setWindowTitle(caption);
  // Hiding comes before the range check, so an unknown tag leaves a titled window with no picture
  // rather than the previous one.
  for (QLabel* label : images_) label->hide();
  if (tag < 1 || tag > int(images_.size())) return;
  QLabel* shown = images_[static_cast<size_t>(tag - 1)];
  const QSize size = shown->pixmap().size();
  setFixedSize(size);
  shown->move(0, 0);
  shown->show();
  shown->raise();
}

bool TFormMyHint::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    for (QLabel* label : images_) {
      if (watched == label) {
        Image1Click();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFormMyHint::Image1Click() { accept(); }
