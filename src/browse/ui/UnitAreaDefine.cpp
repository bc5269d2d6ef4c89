#include "browse/ui/UnitAreaDefine.h"

#include "base/NimbrelleError.h"
#include "base/WindowPlacement.h"
#include "browse/AreaPicture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace {

constexpr int kFrame = 2;   // the four lines along the edges
constexpr int kMargin = 2;  // between the frame and the picture
constexpr int kSmallWidth = 300;
constexpr int kSmallHeight = 350;

// The picture, fitted into the widget with its proportions and centred.
class AreaImage : public QWidget {
 public:
  AreaImage(TFormAreaDefine* form) : QWidget(form), form_(form) {
    setObjectName(QStringLiteral("Image_AreaDefine"));
    setToolTip(QStringLiteral("双击放大"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QImage& picture = form_->picture();
    if (picture.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize fitted = picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.drawImage(target, picture);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    event->accept();
    form_->Image_AreaDefineDblClick();
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    pressedAt_ = event->position().toPoint();
  }
  // The window is dragged once the pointer moves with the button down: a
  // window manager that took over on the press itself would swallow the
  // second click of a double-click.
  void mouseMoveEvent(QMouseEvent* event) override {
    event->accept();
    if ((event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance())
      form_->Image_AreaDefineMouseDown();
  }

 private:
  TFormAreaDefine* form_;
  QPoint pressedAt_;
};

int screenPpi(const QWidget* w) {
  const QScreen* screen = w ? w->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? int(screen->logicalDotsPerInch()) : 96;
}

}  // namespace

TFormAreaDefine::TFormAreaDefine(QWidget* mainWindow, int ppi)
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      mainWindow_(mainWindow),
      ppi_(ppi > 0 ? ppi : screenPpi(mainWindow)) {
  setObjectName(QStringLiteral("FormAreaDefine"));
  setWindowTitle(QStringLiteral("暴雨强度公式适用范围"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  Image_AreaDefine = new AreaImage(this);
  resize(smallSize());
  // Follows the main window when it moves.
  if (mainWindow_) mainWindow_->installEventFilter(this);
}

QSize TFormAreaDefine::smallSize() const { return {kSmallWidth * ppi_ / 96, kSmallHeight * ppi_ / 96}; }

bool TFormAreaDefine::LoadAreaDefinePicture(const QString& fileName) {
  if (!QFileInfo(fileName).isFile()) return false;
  QImageReader reader(fileName);
  reader.setAutoTransform(true);
  QImage picture = reader.read();
  if (picture.isNull())
    throw NimbrelleError(QStringLiteral("无法读取图片“%1”：%2")
                             .arg(QDir::toNativeSeparators(fileName),
                                  reader.error() == QImageReader::UnsupportedFormatError
                                      ? QStringLiteral("不支持这种图片格式")
                                  : reader.error() == QImageReader::InvalidDataError ? QStringLiteral("图片数据已损坏")
                                                                                     : QStringLiteral("无法读取文件")));
  picture_ = std::move(picture);
  pictureFile_ = fileName;
  Image_AreaDefine->update();
  // Enlarged, the new picture takes the room there is now.
  if (enlarged_) resize(enlargedSize());
  PlaceBesideMainWindow();
  show();
  return true;
}

QRect TFormAreaDefine::availableGeometry() const {
  const QScreen* screen = mainWindow_ ? mainWindow_->screen() : nullptr;
  if (mainWindow_) {
    if (QScreen* at = QGuiApplication::screenAt(mainWindow_->frameGeometry().center())) screen = at;
  }
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

void TFormAreaDefine::PlaceBesideMainWindow() {
  if (!mainWindow_) return;
  const QRect available = availableGeometry();
  if (available.isEmpty()) {
    const QRect outer = mainWindow_->frameGeometry();
    move(outer.left() + outer.width(), outer.top());
    return;
  }
  const QRect place = WindowPlacement::Beside(mainWindow_->frameGeometry(), size(), available);
  if (place.size() != size()) resize(place.size());
  move(place.topLeft());
}

QSize TFormAreaDefine::enlargedSize() const {
  const QSize own(ppi_ * picture_.width() / 96, ppi_ * picture_.height() / 96);
  const QRect available = availableGeometry();
  if (available.isEmpty() || !mainWindow_) return own;
  // As large as the room beside the main window allows, so that the picture
  // covers neither its menu nor its lists (never smaller than the small
  // window, which the room may not even hold), in the picture's proportions.
  const QSize room = WindowPlacement::RoomBeside(mainWindow_->frameGeometry(), available)
                         .expandedTo(smallSize())
                         .boundedTo(available.size());
  return own.width() <= room.width() && own.height() <= room.height() ? own : own.scaled(room, Qt::KeepAspectRatio);
}

void TFormAreaDefine::Image_AreaDefineDblClick() {
  if (picture_.isNull()) return;
  enlarged_ = !enlarged_;
  resize(enlarged_ ? enlargedSize() : smallSize());
  if (isVisible()) PlaceBesideMainWindow();
}

void TFormAreaDefine::Image_AreaDefineMouseDown() {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  if (QWindow* handle = windowHandle()) handle->startSystemMove();
}

void TFormAreaDefine::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int inset = kFrame + kMargin;
  Image_AreaDefine->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
}

void TFormAreaDefine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const QColor frame(0x80, 0x80, 0x80);
  p.fillRect(0, 0, width(), kFrame, frame);
  p.fillRect(0, height() - kFrame, width(), kFrame, frame);
  p.fillRect(0, 0, kFrame, height(), frame);
  p.fillRect(width() - kFrame, 0, kFrame, height(), frame);
}

bool TFormAreaDefine::eventFilter(QObject* watched, QEvent* event) {
  // Moves and resizes of the main window are followed, so that the picture
  // never covers it; a hidden window stays where it is.
  if (watched == mainWindow_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible()) {
    // The room beside it changes with it.
    if (enlarged_ && !picture_.isNull()) resize(enlargedSize());
    PlaceBesideMainWindow();
  }
  return QWidget::eventFilter(watched, event);
}

bool ShowAreaDefine(QPointer<TFormAreaDefine>& window, QWidget* mainWindow, const QString& appDir,
                    const QString& province, const QString& city, int ppi) {
  if (!window) window = new TFormAreaDefine(mainWindow, ppi);
  const QString res = QDir(appDir).filePath(QStringLiteral("res"));
  for (const QString& file : AreaPictureCandidates(res, province, city)) {
    if (window->LoadAreaDefinePicture(file)) return true;
  }
  window->hide();
  return false;
}
