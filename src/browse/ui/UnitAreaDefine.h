#pragma once
#include <QImage>
#include <QPointer>
#include <QWidget>

// FormAreaDefine: the map of the area a city's formulas apply to, in a small
// borderless white window against the right edge of the main window. It never
// takes the focus from the main window and follows it when it moves.
class TFormAreaDefine : public QWidget {
  Q_OBJECT
 public:
  // `mainWindow` owns the window; `ppi` is the screen's pixels per inch (0:
  // the main window's screen).
  TFormAreaDefine(QWidget* mainWindow, int ppi = 0);

  // Shows the picture in `fileName` beside the main window. False (and
  // nothing changed) when the file does not exist; a file that exists but is
  // no readable picture throws NimbrelleError and leaves the window as it was.
  bool LoadAreaDefinePicture(const QString& fileName);

  // Toggles between the small size and the picture's own size, made smaller
  // where the room beside the main window is smaller.
  void Image_AreaDefineDblClick();
  // Drags the borderless window by its picture (once the pointer moves with
  // the button down).
  void Image_AreaDefineMouseDown();

  // Against the main window's right edge, top aligned, as long as the screen
  // has room there; else against its left edge; never off the screen
  // (WindowPlacement::Beside).
  void PlaceBesideMainWindow();

  int ppi() const { return ppi_; }
  // 300 × 350 scaled by the pixels per inch.
  QSize smallSize() const;
  const QImage& picture() const { return picture_; }
  QString pictureFile() const { return pictureFile_; }
  QWidget* imageWidget() const { return Image_AreaDefine; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The available geometry of the main window's screen.
  QRect availableGeometry() const;
  QSize enlargedSize() const;
  bool enlarged_ = false;
  QWidget* mainWindow_;
  QWidget* Image_AreaDefine;
  int ppi_;
  QImage picture_;
  QString pictureFile_;
};

// Looks for the picture of the province or city in `appDir`/res (province
// before city for each of ".jpg", ".png", ".gif", ".bmp") and shows it,
// creating `window` at the small size when it does not exist. With no picture
// the window is hidden, not destroyed, and the result is false.
bool ShowAreaDefine(QPointer<TFormAreaDefine>& window, QWidget* mainWindow, const QString& appDir,
                    const QString& province, const QString& city, int ppi = 0);
