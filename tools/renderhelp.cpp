// Draws a parameter help picture from its text source: a reference card with
// a title, tables, notes and the line naming the standard it follows. Run at
// build time so that the pictures can be corrected as text.
//
//   renderhelp <source.txt> <picture.png>
//
// Source lines:
//   @size W H          the picture's size in pixels (required)
//   @margin N          space above the first line (default 10)
//   # text             title
//   | a | b | ...      table row; consecutive rows form a table, the first is its header
//   = text             a formula, centred
//   - text             bullet paragraph
//   > lead|text        definition: `text` wraps to the right of `lead`
//   @source text       source line at the foot of the card
//   (blank line)       a small gap
//   // text            comment
//   anything else      a paragraph
// A card whose content does not fit its size is an error, so a correction
// never silently cuts off a line.

#include "CjkFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kMargin = 10;
const QColor kTitleColour(0x1F, 0x38, 0x64);
const QColor kRuleColour(0x80, 0x80, 0x80);
const QColor kHeaderFill(0xE6, 0xEC, 0xF5);
const QColor kSourceColour(0x50, 0x50, 0x50);

QFont font(int pixels, bool bold = false) { return cjkFont(pixels, bold); }

struct Block {
  enum Kind { Title, Table, Formula, Bullet, Definition, Paragraph, Gap } kind;
  std::vector<QStringList> rows;  // table rows
  QString lead;                   // definition
  QString text;
};

int fail(const QString& message) {
  std::fprintf(stderr, "renderhelp: %s\n", message.toLocal8Bit().constData());
  return 1;
}

QStringList splitRow(const QString& line) {
  QString body = line.trimmed();
  if (body.startsWith(u'|')) body.remove(0, 1);
  if (body.endsWith(u'|')) body.chop(1);
  QStringList cells = body.split(u'|');
  for (QString& c : cells) c = c.trimmed();
  return cells;
}

class Card {
 public:
  Card(QPainter& p, int width) : p_(p), width_(width) {}
  int y = kMargin;

  void title(const QString& text) {
    const QFont f = font(15, true);
    const QFontMetrics fm(f);
    p_.setFont(f);
    p_.setPen(kTitleColour);
    p_.drawText(QRect(kMargin, y, width_ - 2 * kMargin, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    y += fm.height() + 2;
    p_.setPen(QPen(kTitleColour, 1));
    p_.drawLine(kMargin, y, width_ - kMargin, y);
    y += 5;
  }

  // Natural widths of a table's columns: the widest cell plus padding.
  static std::vector<int> columnWidths(const std::vector<QStringList>& rows) {
    const QFontMetrics body(font(12));
    const QFontMetrics head(font(12, true));
    std::vector<int> widths;
    for (size_t r = 0; r < rows.size(); ++r) {
      const QFontMetrics& fm = r == 0 ? head : body;
      if (widths.size() < static_cast<size_t>(rows[r].size())) widths.resize(static_cast<size_t>(rows[r].size()), 0);
      for (int c = 0; c < rows[r].size(); ++c)
        widths[static_cast<size_t>(c)] =
            std::max(widths[static_cast<size_t>(c)], fm.horizontalAdvance(rows[r][c]) + 16);
    }
    return widths;
  }

  // `widths` are the natural column widths to start from; tables of a card with the
  // same columns get the same ones, so their rules line up.
  void table(const std::vector<QStringList>& rows, std::vector<int> widths) {
    const QFont body = font(12);
    const QFont head = font(12, true);
    const int columns = static_cast<int>(widths.size());
    const int available = width_ - 2 * kMargin;
    int total = 0;
    for (int w : widths) total += w;
    // Spare width goes to every column alike; the first column keeps the rest.
    const int spare = available - total;
    for (int& w : widths) w += spare / columns;
    widths[0] += available - total - (spare / columns) * columns;
    const int rowHeight = QFontMetrics(body).height() + 3;
    const int top = y;
    for (size_t r = 0; r < rows.size(); ++r) {
      const QRect rowRect(kMargin, y, available, rowHeight);
      if (r == 0) p_.fillRect(rowRect, kHeaderFill);
      p_.setFont(r == 0 ? head : body);
      p_.setPen(Qt::black);
      int x = kMargin;
      for (int c = 0; c < columns; ++c) {
        const QString text = c < rows[r].size() ? rows[r][c] : QString();
        const Qt::Alignment align = (c == 0 && r != 0) ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter;
        p_.drawText(QRect(x + 8, y, widths[static_cast<size_t>(c)] - 16, rowHeight), align, text);
        x += widths[static_cast<size_t>(c)];
      }
      y += rowHeight;
    }
    // Ruled like a standard's table: outer frame, header rule, column rules.
    p_.setPen(QPen(kRuleColour, 1));
    p_.setBrush(Qt::NoBrush);
    p_.drawRect(kMargin, top, available - 1, y - top - 1);
    for (size_t r = 1; r < rows.size(); ++r) {
      const int ry = top + static_cast<int>(r) * rowHeight;
      p_.drawLine(kMargin, ry, kMargin + available - 1, ry);
    }
    int x = kMargin;
    for (int c = 0; c + 1 < columns; ++c) {
      x += widths[static_cast<size_t>(c)];
      p_.drawLine(x, top, x, y - 1);
    }
    y += 4;
  }

  void formula(const QString& text) {
    const QFont f = font(15);
    const QFontMetrics fm(f);
    p_.setFont(f);
    p_.setPen(Qt::black);
    p_.drawText(QRect(kMargin, y, width_ - 2 * kMargin, fm.height() + 4), Qt::AlignCenter, text);
    y += fm.height() + 6;
  }

  static int leadWidth(const QString& lead) {
    return lead.isEmpty() ? 0 : QFontMetrics(font(12)).horizontalAdvance(lead);
  }

  // `leadColumn` (at least the lead's own width) lines up the texts of
  // consecutive definitions.
  void paragraph(const QString& lead, const QString& text, int indent, int leadColumn = 0) {
    const QFont f = font(12);
    const QFontMetrics fm(f);
    p_.setFont(f);
    p_.setPen(Qt::black);
    const int leadWidth = std::max(leadColumn, Card::leadWidth(lead));
    const int left = kMargin + indent;
    if (!lead.isEmpty()) p_.drawText(QPoint(left, y + fm.ascent()), lead);
    const QRect box(left + leadWidth, y, width_ - kMargin - left - leadWidth, 10000);
    const QRect used = fm.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    p_.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    y += std::max(used.height(), fm.height()) + 2;
  }

  // Returns the top of the source line, which sits at the foot of the card.
  int source(const QString& text, int height) {
    const QFont f = font(11);
    const QFontMetrics fm(f);
    const int top = height - kMargin / 2 - fm.height();
    p_.setPen(QPen(kRuleColour, 1));
    p_.drawLine(kMargin, top - 2, width_ - kMargin, top - 2);
    p_.setFont(f);
    p_.setPen(kSourceColour);
    p_.drawText(QRect(kMargin, top, width_ - 2 * kMargin, fm.height()), Qt::AlignRight | Qt::AlignVCenter, text);
    return top - 2;
  }

 private:
  QPainter& p_;
  int width_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3) return fail(QStringLiteral("usage: renderhelp <source.txt> <picture.png>"));

  QFile in(args[1]);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return fail(args[1] + QStringLiteral(": ") + in.errorString());
  QTextStream stream(&in);
  stream.setEncoding(QStringConverter::Utf8);

  QSize size;
  int margin = kMargin;
  QString sourceLine;
  std::vector<Block> blocks;
  int lineNo = 0;
  while (!stream.atEnd()) {
    const QString line = stream.readLine();
    ++lineNo;
    const QString t = line.trimmed();
    if (t.startsWith(QStringLiteral("//"))) continue;
    if (t.startsWith(QStringLiteral("@size"))) {
      const QStringList parts = t.split(u' ', Qt::SkipEmptyParts);
      if (parts.size() == 3) size = QSize(parts[1].toInt(), parts[2].toInt());
      if (!size.isValid() || size.isEmpty()) return fail(QStringLiteral("%1:%2: bad @size").arg(args[1]).arg(lineNo));
    } else if (t.startsWith(QStringLiteral("@margin"))) {
      margin = t.mid(7).trimmed().toInt();
    } else if (t.startsWith(QStringLiteral("@source"))) {
      sourceLine = t.mid(7).trimmed();
    } else if (t.isEmpty()) {
      blocks.push_back({Block::Gap, {}, {}, {}});
    } else if (t.startsWith(QStringLiteral("# "))) {
      blocks.push_back({Block::Title, {}, {}, t.mid(2).trimmed()});
    } else if (t.startsWith(u'|')) {
      if (blocks.empty() || blocks.back().kind != Block::Table) blocks.push_back({Block::Table, {}, {}, {}});
      blocks.back().rows.push_back(splitRow(t));
    } else if (t.startsWith(QStringLiteral("= "))) {
      blocks.push_back({Block::Formula, {}, {}, t.mid(2).trimmed()});
    } else if (t.startsWith(QStringLiteral("- "))) {
      blocks.push_back({Block::Bullet, {}, QStringLiteral("• "), t.mid(2).trimmed()});
    } else if (t.startsWith(QStringLiteral("> "))) {
      const QString body = t.mid(2);
      const qsizetype bar = body.indexOf(u'|');
      blocks.push_back({Block::Definition, {}, bar < 0 ? QString() : body.left(bar), body.mid(bar + 1)});
    } else {
      blocks.push_back({Block::Paragraph, {}, {}, t});
    }
  }
  if (!size.isValid()) return fail(args[1] + QStringLiteral(": no @size"));
  if (cjkFamily().isEmpty()) return fail(QStringLiteral("no CJK font installed"));

  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  Card card(painter, size.width());
  card.y = margin;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    switch (b.kind) {
      case Block::Title: card.title(b.text); break;
      case Block::Table: {
        std::vector<int> widths = Card::columnWidths(b.rows);
        for (const Block& other : blocks) {
          if (other.kind != Block::Table) continue;
          const std::vector<int> theirs = Card::columnWidths(other.rows);
          if (theirs.size() != widths.size()) continue;
          for (size_t c = 0; c < widths.size(); ++c) widths[c] = std::max(widths[c], theirs[c]);
        }
        card.table(b.rows, widths);
        break;
      }
      case Block::Formula: card.formula(b.text); break;
      case Block::Bullet: card.paragraph(b.lead, b.text, 0); break;
      case Block::Definition: {
        int column = 0;
        for (size_t j = i; j > 0 && blocks[j - 1].kind == Block::Definition; --j)
          column = std::max(column, Card::leadWidth(blocks[j - 1].lead));
        for (size_t j = i; j < blocks.size() && blocks[j].kind == Block::Definition; ++j)
          column = std::max(column, Card::leadWidth(blocks[j].lead));
        card.paragraph(b.lead, b.text, 16, column);
        break;
      }
      case Block::Paragraph: card.paragraph(QString(), b.text, 0); break;
      case Block::Gap: card.y += 4; break;
    }
  }
  const int contentBottom = card.y;
  const int sourceTop = sourceLine.isEmpty() ? size.height() : card.source(sourceLine, size.height());
  painter.setPen(QPen(kRuleColour, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
  painter.end();
  if (contentBottom > sourceTop) {
    return fail(QStringLiteral("%1: the text needs %2 pixels more than the picture's height")
                    .arg(args[1])
                    .arg(contentBottom - sourceTop));
  }
  if (!image.save(args[2], "PNG")) return fail(args[2] + QStringLiteral(": cannot be written"));
  return 0;
}
