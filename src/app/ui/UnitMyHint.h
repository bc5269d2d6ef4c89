#pragma once
#include <QDialog>
#include <array>

class QLabel;

// FormMyHint: the parameter help. Five reference pictures, one per input;
// the window shows one at a time at its own size, and a click on it closes
// the window.
class TFormMyHint : public QDialog {
  Q_OBJECT
 public:
  explicit TFormMyHint(QWidget* owner);

  // Shows the picture whose tag is `tag` (1 to 5) under `caption`; the client
  // area takes the picture's size.
  void ShowPicture(int tag, const QString& caption);

  QLabel* image(int tag) const { return images_.at(static_cast<size_t>(tag - 1)); }

  // Sizes of the five pictures, by tag.
  static QSize PictureSize(int tag);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Image1Click();

  std::array<QLabel*, 5> images_{};
};
