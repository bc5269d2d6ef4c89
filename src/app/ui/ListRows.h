#pragma once
#include <QComboBox>
#include <QStyledItemDelegate>

// Rows of the province and city lists: a fixed height, the list's background
// (highlight colours for the selected row) and the text on one line,
// vertically centred, 2 pixels from the left edge.
class FixedRowDelegate : public QStyledItemDelegate {
 public:
  FixedRowDelegate(int rowHeight, QObject* parent) : QStyledItemDelegate(parent), rowHeight_(rowHeight) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  int rowHeight() const { return rowHeight_; }

 private:
  int rowHeight_;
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
