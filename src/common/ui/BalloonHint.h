#pragma once
#include <QPainterPath>
#include <QTimer>
#include <QWidget>

// The error balloon of the input edits: a frameless tip window with a pointer
// towards the edit it speaks about, a red error disc and the message. It hides
// itself after its display time.
class BalloonHint : public QWidget {
  Q_OBJECT
 public:
  explicit BalloonHint(QWidget* owner);

  // Shows `description` pointing at `screenRect` (the edit's client area in
  // screen co-ordinates) for `hideAfterMs` milliseconds.
  void ShowHint(const QRect& screenRect, const QString& description, int hideAfterMs = 5000);
  void HideHint();

  QString title() const { return title_; }  // always empty: the message says it all
  QString description() const { return description_; }
  bool pointsUp() const { return pointsUp_; }
  QPoint tipPoint() const { return tip_; }  // where the pointer ends, in screen co-ordinates

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPainterPath outline() const;
  QRect bodyRect() const;

  QString title_;
  QString description_;
  QTimer hideTimer_;
  bool pointsUp_ = true;
  int pointerX_ = 0;  // horizontal position of the pointer's tip inside the window
  QPoint tip_;
};
