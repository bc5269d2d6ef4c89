#pragma once
#include <QComboBox>
#include <QHash>
#include <QStyledItemDelegate>
#include <functional>

// Rows of the province and city lists: a fixed height, the list's background
// (highlight colours for the selected row) and the text on one line,
// vertically centred, 2 pixels from the left edge; a name too wide for the
// row is shortened in the middle (ElideName).
class FixedRowDelegate : public QStyledItemDelegate {
 public:
  FixedRowDelegate(int rowHeight, QObject* parent) : QStyledItemDelegate(parent), rowHeight_(rowHeight) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  int rowHeight() const { return rowHeight_; }

  // The text drawn for the row of `index` in `width` pixels and its
  // horizontal scale: a name too wide for the row is first drawn narrower
  // (down to three quarters), then shortened in the middle.
  struct RowText {
    QString text;
    qreal scale = 1.0;
  };
  RowText ShownText(const QModelIndex& index, int width, const QFontMetrics& metrics) const;

 private:
  int rowHeight_;
  mutable QHash<QString, RowText> shown_;
};

// Items of the return-period drop-down: the background filled, the text
// centred horizontally from the item's top edge.
class CentredItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The return-period drop-down: its closed face shows the chosen item the way
// the list draws it, centred.
class RepeatYearComboBox : public QComboBox {
 public:
  explicit RepeatYearComboBox(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The formula selector: a title wider than the box is shortened in the middle
// on its face, and its drop-down list is as wide as the longest title.
class MiddleElidedComboBox : public QComboBox {
 public:
  explicit MiddleElidedComboBox(QWidget* parent);
  void showPopup() override;

  // The text on the box's face.
  QString shownText() const;
  // `caption` within `width` pixels: "公式N" stays whole in front, only the
  // title after it is shortened (see ElideName); `items` are the list's
  // captions.
  static QString ShownCaption(const QString& caption, int width, const QStringList& items,
                              const std::function<int(const QString&)>& measure);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
