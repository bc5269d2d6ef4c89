#include "common/ui/BalloonHint.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>

namespace {
constexpr int kPointerHeight = 12;
constexpr int kPointerWidth = 14;
constexpr int kPadding = 8;
constexpr int kIconSize = 16;
constexpr int kIconGap = 6;
constexpr int kMaxTextWidth = 320;
constexpr int kRadius = 6;

void drawErrorIcon(QPainter& p, const QRect& r) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xD3, 0x2F, 0x2F));
  p.drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
  QPen cross(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap);
  p.setPen(cross);
  const QRectF c = QRectF(r).adjusted(5, 5, -5, -5);
  p.drawLine(c.topLeft(), c.bottomRight());
  p.drawLine(c.topRight(), c.bottomLeft());
  p.restore();
}
}  // namespace

BalloonHint::BalloonHint(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("BalloonHint1"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  hideTimer_.setSingleShot(true);
  connect(&hideTimer_, &QTimer::timeout, this, &BalloonHint::HideHint);
}

QRect BalloonHint::bodyRect() const {
  return pointsUp_ ? QRect(0, kPointerHeight, width(), height() - kPointerHeight)
                   : QRect(0, 0, width(), height() - kPointerHeight);
}

QPainterPath BalloonHint::outline() const {
  const QRectF body = QRectF(bodyRect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(body, kRadius, kRadius);
  QPainterPath pointer;
  const qreal x = pointerX_ + 0.5;
  if (pointsUp_) {
    pointer.moveTo(x, 0.5);
    pointer.lineTo(x + kPointerWidth, body.top() + 1);
    pointer.lineTo(x, body.top() + 1);
  } else {
    pointer.moveTo(x, height() - 0.5);
    pointer.lineTo(x + kPointerWidth, body.bottom() - 1);
    pointer.lineTo(x, body.bottom() - 1);
  }
  pointer.closeSubpath();
  return path.united(pointer);
}

void BalloonHint::ShowHint(const QRect& screenRect, const QString& description, int hideAfterMs) {
  description_ = description;
  const QFontMetrics fm(font());
  const QRect textBounds =
      fm.boundingRect(QRect(0, 0, kMaxTextWidth, 1000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, description);
  const int bodyW = kPadding + kIconSize + kIconGap + textBounds.width() + kPadding + 2;
  const int bodyH = kPadding + std::max(kIconSize, textBounds.height()) + kPadding;
  const QSize size(bodyW, bodyH + kPointerHeight);

  // The pointer touches the middle of the edit's lower edge; the balloon goes
  // above the edit only where there is no room below it.
  QScreen* screen = QGuiApplication::screenAt(screenRect.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
  QPoint tip(screenRect.center().x(), screenRect.bottom() + 1);
  pointsUp_ = tip.y() + size.height() <= avail.bottom() + 1;
  if (!pointsUp_) tip.setY(screenRect.top());
  tip_ = tip;

  int left = tip.x() - 20;
  left = std::clamp(left, avail.left(), std::max(avail.left(), avail.right() + 1 - size.width()));
  pointerX_ = std::clamp(tip.x() - left, kRadius, size.width() - kRadius - kPointerWidth);
  const int top = pointsUp_ ? tip.y() : tip.y() - size.height();

  setGeometry(left, top, size.width(), size.height());
  // A shaped window keeps the corners and the pointer clean without needing a
  // compositor for transparency.
  setMask(QRegion(outline().toFillPolygon().toPolygon()));
  show();
  raise();
  update();
  hideTimer_.start(hideAfterMs);
}

void BalloonHint::HideHint() {
  hideTimer_.stop();
  hide();
}

void BalloonHint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor background = palette().color(QPalette::ToolTipBase);
  p.fillRect(rect(), background);
  p.setPen(QPen(palette().color(QPalette::ToolTipText), 1));
  p.setBrush(background);
  p.drawPath(outline());

  const QRect body = bodyRect();
  const QRect icon(body.left() + kPadding, body.top() + kPadding, kIconSize, kIconSize);
  drawErrorIcon(p, icon);
  p.setPen(palette().color(QPalette::ToolTipText));
  const QRect text(icon.right() + 1 + kIconGap, body.top() + kPadding,
                   body.right() - kPadding - icon.right() - kIconGap, body.height() - 2 * kPadding);
  p.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, description_);
}
