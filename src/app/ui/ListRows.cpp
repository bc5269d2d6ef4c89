/*
 * Paints list rows and combo-box faces whose captions may be wider than the space they get. Both
 * delegates fill the row through one helper, which also picks the text colour, and then draw a
 * single line of text. Wide names in fixed rows are squeezed first and then elided, with the
 * result cached per delegate; wide formula captions are elided on the box's face only. Both combo
 * boxes draw that face from a local style option whose text they change first.
 */
#include "app/ui/ListRows.h"

#include "browse/ElidedName.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QStylePainter>
#include <algorithm>

namespace {
// Leaves the pen in the matching text colour, so callers run it between save and restore and
// before drawText.
void fillRow(QPainter* painter, const QStyleOptionViewItem& option) {
  const bool selected = option.state & QStyle::State_Selected;
  painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
  painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text));
}
}  // namespace

void FixedRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  fillRow(painter, option);
  painter->setFont(option.font);
  // No mnemonic ("&" shows as it is). A name wider than the row is shortened
  // in the middle so that it still differs from the other names; the tool tip
  // shows it whole.
  const QRect textRect = option.rect.adjusted(2, 0, 0, 0);
  painter->setClipRect(option.rect);
  const RowText shown = ShownText(index, textRect.width(), option.fontMetrics);
  // The move comes before the scale, so the 2 pixel margin is not squeezed with the text.
  painter->translate(textRect.left(), textRect.top());
  painter->scale(shown.scale, 1.0);
  // The rectangle is widened by the factor the painter narrows by: 84 pixels at scale 0.875 become
  // 96 units, which cover 84 pixels on screen.
  painter->drawText(QRectF(0, 0, textRect.width() / shown.scale, textRect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown.text);
  painter->restore();
}

// In a row of 84 pixels, a name of 80 comes back as it is, one of 96 gets scale 0.875, and one of
// 160 stops at 0.75 and is elided to 84 / 0.75 = 112 unscaled pixels.
FixedRowDelegate::RowText FixedRowDelegate::ShownText(const QModelIndex& index, int width,
                                                      const QFontMetrics& metrics) const {
  // Narrower than this, Chinese characters are hard to read at the list's size.
  constexpr qreal kNarrowest = 0.75;
  const QString name = index.data(Qt::DisplayRole).toString();
  const int full = metrics.horizontalAdvance(name);
  if (full <= width) return {name, 1.0};
  QStringList names;
  if (const QAbstractItemModel* model = index.model())
    for (int row = 0; row < model->rowCount(index.parent()); ++row)
      names << model->index(row, index.column(), index.parent()).data(Qt::DisplayRole).toString();
  // The elision depends on the sibling names, so they belong to the key: adding or renaming a row
  // makes a new key and a stale entry is not reused.
  const QString key =
      QString::number(width) + u'\n' + QString::number(metrics.height()) + u'\n' + name + u'\n' + names.join(u'\n');
  const auto cached = shown_.constFind(key);
  if (cached != shown_.constEnd()) return *cached;
  // Entries for old widths or lists are not removed singly; past 4096 the whole cache goes and
  // refills as rows are painted.
  if (shown_.size() > 4096) shown_.clear();
  RowText shown;
  shown.scale = std::max(kNarrowest, qreal(width) / full);
  shown.text = ElideName(name, int(width / shown.scale), names,
                         [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
  shown_.insert(key, shown);
  return shown;
}

QString MiddleElidedComboBox::ShownCaption(const QString& caption, int width, const QStringList& items,
                                           const std::function<int(const QString&)>& measure) {
  if (measure(caption) <= width) return caption;
  // "公式N " names the item: it stays, the title after it gives way.
  static const QRegularExpression numbered(QStringLiteral("^公式\\S+ "));
  const QRegularExpressionMatch prefix = numbered.match(caption);
  const int room = prefix.hasMatch() ? width - measure(prefix.captured()) : 0;
  // With a width of 120 and a prefix of 40, the title gets 80. When the prefix leaves no more than
  // an ellipsis needs, nothing of the title could show, so the whole caption is elided instead.
  if (!prefix.hasMatch() || room <= measure(QStringLiteral("…"))) return ElideName(caption, width, items, measure);
  // The title is elided against bare titles, so the other captions lose their prefix too; those
  // without one are left out.
  QStringList titles;
  for (const QString& item : items) {
    const QRegularExpressionMatch m = numbered.match(item);
    if (m.hasMatch()) titles << item.mid(m.capturedLength());
  }
  return prefix.captured() + ElideName(caption.mid(prefix.capturedLength()), room, titles, measure);
}

QString MiddleElidedComboBox::shownText() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  QStringList items;
  for (int i = 0; i < count(); ++i) items << itemText(i);
  return ShownCaption(option.currentText, field.width() - 2, items,
                      [this](const QString& text) { return fontMetrics().horizontalAdvance(text); });
}

void MiddleElidedComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // Only this local option gets the shortened text; the item keeps its full caption.
  option.currentText = shownText();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

MiddleElidedComboBox::MiddleElidedComboBox(QWidget* parent) : QComboBox(parent) {
  // The drop-down list shows whole titles where the screen allows, else
  // shortens them in the middle.
  view()->setTextElideMode(Qt::ElideMiddle);
}

void MiddleElidedComboBox::showPopup() {
  const int widest = std::max(width(), view()->sizeHintForColumn(0));
  const QScreen* s = screen();
  const int screenWidth = s ? s->availableGeometry().width() : widest;
  // Set again at each opening, as the items may have changed. A box of 200 pixels with a hint of
  // 300 gives 324, cut to the screen's available width.
  view()->setMinimumWidth(std::min(widest + 24, screenWidth));
  QComboBox::showPopup();
}

QSize FixedRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight_};
}

void CentredItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  fillRow(painter, option);
  painter->setFont(option.font);
  painter->drawText(option.rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
  painter->restore();
}

QSize CentredItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Paint aligns the text to the top, so the 4 spare pixels fall below it.
  size.setHeight(option.fontMetrics.height() + 4);
  return size;
}

RepeatYearComboBox::RepeatYearComboBox(QWidget* parent) : QComboBox(parent) {
  // setItemDelegate takes no ownership; the box, as parent, deletes the delegate.
  setItemDelegate(new CentredItemDelegate(this));
  setMaxVisibleItems(10);
}

void RepeatYearComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QString text = option.currentText;
  // The style would place the text by its own alignment. Emptied here, it leaves the face blank
  // for the centred drawText below.
  option.currentText.clear();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  painter.drawText(field, Qt::AlignCenter | Qt::TextSingleLine, text);
}
