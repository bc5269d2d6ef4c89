// mkmanual SRCDIR SHOTDIR ICON CLI OUT: renders the user manual from the
// Markdown chapters in SRCDIR (*.md, in name order) to a PDF with a cover,
// a table of contents, running heads and page numbers.
//
// Beyond Markdown the chapters may use
//   ![caption](shot:NAME)   a picture SHOTDIR/NAME.png taken by manualshots
//                           (drawn at half its pixel size), numbered "图 n"
//   @calc ARGS              the report of `nimbrelle-cli calc ARGS`
//   @cli ARGS               `nimbrelle-cli ARGS` with what it prints
//   @cli! ARGS              the same for a command that ends with status 1
//                           (rows that failed), its stderr after its stdout
//   @file NAME              the text of SRCDIR/examples/NAME, the folder the
//                           commands run in
//   {{q ARGS}}, {{Q ARGS}}  q or Q of `nimbrelle-cli calc ARGS`
//   {{count}}, {{date}}     the formula count and the data date
// so that every number and picture in the manual is what this build computes.
#include "PdfNavigation.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace {

// Page geometry in 1/96 inch (the writer's resolution).
constexpr qreal kDpi = 96;
constexpr qreal kMm = kDpi / 25.4;
const QSizeF kPage(210 * kMm, 297 * kMm);
constexpr qreal kMarginLeft = 24 * kMm;
constexpr qreal kMarginRight = 22 * kMm;
constexpr qreal kMarginTop = 26 * kMm;
constexpr qreal kMarginBottom = 24 * kMm;

const QColor kAccent(0x1b, 0x3f, 0x73);
const QColor kRule(0x9a, 0xa9, 0xbd);

// Latin letters and digits come from a Latin font, the rest from the CJK
// font: the CJK fonts shape digits with glyphs the PDF writer cannot name,
// and copied text would lose every number.
QStringList serif() { return {QStringLiteral("DejaVu Serif"), QStringLiteral("Noto Serif CJK SC")}; }
QStringList sans() { return {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")}; }
// Text is set without shaping: ligatures such as "fi" would reach the text layer
// as one character (U+FB01), and a copied path "~/.config" would not work.
// Neither Latin nor Chinese text here needs shaping.
constexpr QFont::StyleStrategy kUnshaped = QFont::PreferNoShaping;
QFont fontOf(const QStringList& families) {
  QFont f;
  f.setFamilies(families);
  f.setStyleStrategy(kUnshaped);
  return f;
}

[[noreturn]] void fail(const QString& message) {
  std::fprintf(stderr, "mkmanual: %s\n", qPrintable(message));
  std::exit(1);
}

QString cliPath;
QString exampleDir;  // where the commands run and @file reads
std::map<QString, QString> cliCache;

QString runCli(const QStringList& args, bool failureShown = false) {
  const QString key = args.join(u'\x1f') + (failureShown ? QStringLiteral("!") : QString());
  auto found = cliCache.find(key);
  if (found != cliCache.end()) return found->second;
  QProcess process;
  process.setWorkingDirectory(exampleDir);
  process.start(cliPath, args);
  const bool ended = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
  const int wanted = failureShown ? 1 : 0;
  if (!ended || process.exitCode() != wanted) {
    fail(QStringLiteral("nimbrelle-cli %1 ended with %2 instead of %3: %4")
             .arg(args.join(u' '))
             .arg(process.exitCode())
             .arg(wanted)
             .arg(QString::fromUtf8(process.readAllStandardError())));
  }
  QString out = QString::fromUtf8(process.readAllStandardOutput());
  if (failureShown) out += QString::fromUtf8(process.readAllStandardError());
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  cliCache[key] = out;
  return out;
}

// Splits a command as a POSIX shell splits simple words: blanks separate,
// '…' and "…" quote, a backslash takes the next character as it is. Text a
// shell would read as syntax (brackets, pipes, globs…) must be quoted: the
// manual shows the command as written, and a reader pastes it into a shell.
QStringList splitArgs(const QString& text) {
  QStringList words;
  QString word;
  bool inWord = false;
  QChar quote;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (quote == u'\'') {
      if (c == u'\'')
        quote = QChar();
      else
        word += c;
      continue;
    }
    if (quote == u'"') {
      if (c == u'"')
        quote = QChar();
      else if (c == u'\\' && i + 1 < text.size() && QStringLiteral("\"\\$`").contains(text.at(i + 1)))
        word += text.at(++i);
      else if (c == u'$' || c == u'`')
        fail(QStringLiteral("a command of the manual expands %1: %2").arg(c).arg(text));
      else
        word += c;
      continue;
    }
    if (c == u' ' || c == u'\t') {
      if (inWord) words << word;
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'\\' && i + 1 < text.size()) {
      word += text.at(++i);
    } else if (QStringLiteral("()|&;<>`$*?[]{}!#~").contains(c)) {
      fail(QStringLiteral("quote \"%1\" in the manual's command, a shell reads it as syntax: %2").arg(c).arg(text));
    } else {
      word += c;
    }
  }
  if (!quote.isNull()) fail(QStringLiteral("unclosed quote in the manual's command: %1").arg(text));
  if (inWord) words << word;
  return words;
}

QString aboutField(const QString& label) {
  const QRegularExpression re(QStringLiteral("^%1(.*)$").arg(QRegularExpression::escape(label)),
                              QRegularExpression::MultilineOption);
  const auto m = re.match(runCli({QStringLiteral("about")}));
  if (!m.hasMatch()) fail(QStringLiteral("about prints no %1").arg(label));
  return m.captured(1).trimmed();
}

QString calcValue(const QString& which, const QString& args) {
  const QString report = runCli(QStringList{QStringLiteral("calc")} + splitArgs(args));
  const QRegularExpression re(which == QLatin1String("q") ? QStringLiteral("暴雨强度q = ([0-9.]+)")
                                                          : QStringLiteral("=([0-9.]+)\\(L/s\\)\\s*$"));
  const auto m = re.match(report);
  if (!m.hasMatch()) fail(QStringLiteral("no %1 in the report of calc %2").arg(which, args));
  return m.captured(1);
}

// Expands the directives; returns Markdown.
QString expand(const QString& source, const QString& shotDir) {
  QStringList out;
  int figure = 0;
  const QRegularExpression shot(QStringLiteral("^!\\[(.*)\\]\\(shot:([A-Za-z0-9_-]+)\\)\\s*$"));
  const QRegularExpression inlineCalc(QStringLiteral("\\{\\{(q|Q) ([^}]+)\\}\\}"));
  for (QString line : source.split(u'\n')) {
    if (line.startsWith(QLatin1String("@calc "))) {
      out << QStringLiteral("```") << runCli(QStringList{QStringLiteral("calc")} + splitArgs(line.mid(6))).trimmed()
          << QStringLiteral("```");
      continue;
    }
    if (line.startsWith(QLatin1String("@cli! "))) {
      out << QStringLiteral("```") << QStringLiteral("$ nimbrelle-cli ") + line.mid(6)
          << runCli(splitArgs(line.mid(6)), true).trimmed() << QStringLiteral("```");
      continue;
    }
    if (line.startsWith(QLatin1String("@file "))) {
      QFile file(exampleDir + u'/' + line.mid(6).trimmed());
      if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read %1").arg(file.fileName()));
      QString text = QString::fromUtf8(file.readAll());
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      out << QStringLiteral("```") << text.trimmed() << QStringLiteral("```");
      continue;
    }
    if (line.startsWith(QLatin1String("@cli "))) {
      out << QStringLiteral("```") << QStringLiteral("$ nimbrelle-cli ") + line.mid(5)
          << runCli(splitArgs(line.mid(5))).trimmed() << QStringLiteral("```");
      continue;
    }
    if (const auto m = shot.match(line); m.hasMatch()) {
      const QString path = shotDir + u'/' + m.captured(2) + QStringLiteral(".png");
      if (!QFile::exists(path)) fail(QStringLiteral("no picture %1").arg(path));
      ++figure;
      out << QStringLiteral("![%1](%2)").arg(m.captured(1), QUrl::fromLocalFile(path).toString()) << QString()
          << QStringLiteral("图 %1　%2").arg(figure).arg(m.captured(1));
      continue;
    }
    QRegularExpressionMatch m;
    while ((m = inlineCalc.match(line)).hasMatch())
      line.replace(m.capturedStart(), m.capturedLength(), calcValue(m.captured(1), m.captured(2)));
    line.replace(QStringLiteral("{{count}}"), aboutField(QStringLiteral("公式数量：")));
    line.replace(QStringLiteral("{{date}}"), aboutField(QStringLiteral("数据更新日期：")));
    out << line;
  }
  return out.join(u'\n');
}

QTextCharFormat charFormat(const QStringList& family, qreal points, bool bold = false, QColor color = Qt::black) {
  QTextCharFormat f;
  f.setFontFamilies(family);
  f.setFontStyleStrategy(kUnshaped);
  f.setFontPointSize(points);
  f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
  f.setForeground(color);
  return f;
}

void mergeBlockChars(QTextBlock block, const QTextCharFormat& format) {
  QTextCursor c(block);
  c.select(QTextCursor::BlockUnderCursor);
  c.setPosition(block.position());
  c.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
  c.mergeCharFormat(format);
  c.mergeBlockCharFormat(format);
}

bool isCaption(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^图 \\d+　"));
  return re.match(text).hasMatch();
}

bool isImageBlock(const QTextBlock& block) {
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    if (it.fragment().charFormat().isImageFormat()) return true;
  }
  return false;
}

void styleTables(QTextDocument& doc, qreal bodyWidth) {
  for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(frame);
    if (!table) continue;
    QTextTableFormat tf = table->format();
    tf.setBorder(0);
    tf.setBorderCollapse(true);
    tf.setCellPadding(5);
    tf.setCellSpacing(0);
    tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    tf.setTopMargin(6);
    // No margin below: the layout counts it as part of the table, and a margin
    // reaching onto the next page repeats the header there, over the text
    // that follows. The space goes to the next block instead.
    tf.setBottomMargin(0);
    tf.setHeaderRowCount(1);  // repeated at the top of the next page
    table->setFormat(tf);
    Q_UNUSED(bodyWidth);
    for (int r = 0; r < table->rows(); ++r) {
      for (int col = 0; col < table->columns(); ++col) {
        QTextTableCell cell = table->cellAt(r, col);
        QTextTableCellFormat cf = cell.format().toTableCellFormat();
        if (r == 0) cf.setBackground(QColor(0xe3, 0xea, 0xf3));
        cf.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        // Rules between the rows only, as in a printed table.
        cf.setBottomBorder(r == 0 ? 1.2 : 0.6);
        cf.setBottomBorderBrush(r == 0 ? kAccent : kRule);
        cf.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        cf.setTopBorder(r == 0 ? 1.2 : 0);
        cf.setTopBorderBrush(kAccent);
        cf.setTopBorderStyle(r == 0 ? QTextFrameFormat::BorderStyle_Solid : QTextFrameFormat::BorderStyle_None);
        cf.setLeftBorder(0);
        cf.setRightBorder(0);
        cell.setFormat(cf);
        QTextCursor c = cell.firstCursorPosition();
        c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        c.mergeCharFormat(charFormat(r == 0 ? sans() : serif(), 9.5, r == 0));
        QTextBlockFormat bf;
        bf.setLineHeight(130, QTextBlockFormat::ProportionalHeight);
        c.mergeBlockFormat(bf);
      }
    }
  }
}

bool isCodeBlock(const QTextBlock& block) {
  const QTextBlockFormat bf = block.blockFormat();
  return bf.hasProperty(QTextFormat::BlockCodeFence) || bf.nonBreakableLines();
}

// Code lines are not wrapped by the layout: it breaks after any hyphen, in
// the middle of an option such as "--memo". A line wider than the text is
// broken here at a blank instead; a command line ends with " \" there, so
// that the lines pasted into a shell are still one command.
void wrapCodeLines(QTextDocument& doc, const QFont& memo, qreal width) {
  const QFontMetricsF metrics(memo);
  bool continued = false;  // the line before ended with a backslash
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    if (!isCodeBlock(block) || QTextCursor(block).currentTable()) {
      continued = false;
      continue;
    }
    const QString text = block.text();
    const QString trimmed = text.trimmed();
    const bool command =
        continued || trimmed.startsWith(QLatin1String("$ ")) || trimmed.startsWith(QLatin1String("nimbrelle-cli "));
    if (metrics.horizontalAdvance(text) <= width) {
      continued = command && text.endsWith(u'\\');
      continue;
    }
    const QString tail = command ? QStringLiteral(" \\") : QString();
    qsizetype at = -1;
    for (qsizetype i = text.indexOf(u' ', 1); i > 0; i = text.indexOf(u' ', i + 1)) {
      if (text.left(i).trimmed().isEmpty()) continue;  // not inside the indent
      if (metrics.horizontalAdvance(text.left(i) + tail) > width) break;
      at = i;
    }
    if (at < 0) {
      if (command) fail(QStringLiteral("a word of this command is wider than the page: %1").arg(text));
      // Output without a blank to break at (a long number row): the last
      // character that fits.
      at = 1;
      while (at < text.size() && metrics.horizontalAdvance(text.left(at + 1)) <= width) ++at;
    }
    const qsizetype indent = text.size() - QString(text).remove(QRegularExpression(QStringLiteral("^ +"))).size();
    QTextCursor c(block);
    c.setPosition(block.position() + at);
    if (text.at(at) == u' ') c.setPosition(block.position() + at + 1, QTextCursor::KeepAnchor);
    c.insertText(tail);
    c.insertBlock();
    c.insertText(QString(indent + (trimmed.startsWith(QLatin1String("$ ")) ? 4 : 2), u' '));
    continued = command;
  }
}

void styleDocument(QTextDocument& doc, qreal bodyWidth) {
  styleTables(doc, bodyWidth);
  QFont memo = fontOf(sans());
  memo.setPixelSize(12);  // the report's padding was measured in this font
  // The width inside the code background (its margins), with a little to spare.
  wrapCodeLines(doc, memo, bodyWidth - 10 - 4 - 6);
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat bf = block.blockFormat();
    const bool inTable = QTextCursor(block).currentTable() != nullptr;
    if (inTable) continue;
    const int level = bf.headingLevel();
    if (level > 0) {
      static const qreal sizes[] = {0, 20, 14, 11.5, 11, 11, 11};
      mergeBlockChars(block, charFormat(sans(), sizes[std::min(level, 6)], true, kAccent));
      bf.setTopMargin(level == 1 ? (block == doc.begin() ? 0 : 34) : level == 2 ? 16 : 10);
      bf.setBottomMargin(level == 1 ? 18 : 8);
      bf.setLineHeight(120, QTextBlockFormat::ProportionalHeight);
      QTextCursor(block).setBlockFormat(bf);
      continue;
    }
    if (bf.hasProperty(QTextFormat::BlockCodeFence) || bf.nonBreakableLines()) {
      QTextCharFormat cf;
      cf.setFont(memo, QTextCharFormat::FontPropertiesAll);
      cf.setForeground(QColor(0x1e, 0x29, 0x3b));
      mergeBlockChars(block, cf);
      bf.setBackground(QColor(0xf3, 0xf5, 0xf8));
      bf.setLeftMargin(10);
      bf.setRightMargin(4);
      bf.setLineHeight(0, QTextBlockFormat::SingleHeight);
      bf.setNonBreakableLines(true);  // wrapped above, at blanks only
      // Examples one after another stand apart: each command starts a box.
      const bool follows = block.previous().isValid() && isCodeBlock(block.previous());
      bf.setTopMargin(follows && block.text().startsWith(QLatin1String("$ ")) ? 8 : 0);
      bf.setBottomMargin(0);
      // The last line of a code block keeps a little space below.
      if (!(block.next().isValid() && (block.next().blockFormat().hasProperty(QTextFormat::BlockCodeFence) ||
                                       block.next().blockFormat().nonBreakableLines())))
        bf.setBottomMargin(10);
      QTextCursor(block).setBlockFormat(bf);
      continue;
    }
    if (isImageBlock(block)) {
      bf.setAlignment(Qt::AlignHCenter);
      bf.setTopMargin(6);
      bf.setBottomMargin(2);
      bf.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
      QTextCursor(block).setBlockFormat(bf);
      continue;
    }
    if (isCaption(block.text())) {
      mergeBlockChars(block, charFormat(sans(), 9, false, QColor(0x44, 0x44, 0x44)));
      bf.setAlignment(Qt::AlignHCenter);
      bf.setBottomMargin(12);
      QTextCursor(block).setBlockFormat(bf);
      continue;
    }
    bf.setLineHeight(155, QTextBlockFormat::ProportionalHeight);
    bf.setBottomMargin(block.textList() ? 2 : 7);
    if (bf.hasProperty(QTextFormat::BlockQuoteLevel) && bf.intProperty(QTextFormat::BlockQuoteLevel) > 0) {
      bf.setBackground(QColor(0xfd, 0xf6, 0xe3));
      bf.setLeftMargin(14);
      bf.setRightMargin(6);
      mergeBlockChars(block, charFormat(sans(), 9.5, false, QColor(0x5a, 0x44, 0x10)));
    } else if (!block.textList()) {
      bf.setTextIndent(21);  // two characters, as Chinese text is set
    }
    QTextCursor(block).setBlockFormat(bf);
  }

  for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
    if (!qobject_cast<QTextTable*>(frame)) continue;
    const QTextBlock after = doc.findBlock(frame->lastPosition() + 1);
    if (!after.isValid() || QTextCursor(after).currentTable()) continue;
    QTextBlockFormat bf = after.blockFormat();
    bf.setTopMargin(bf.topMargin() + 10);
    QTextCursor(after).setBlockFormat(bf);
  }

  // Pictures: half their pixel size (they are taken at twice the scale), never
  // wider than the text.
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isImageFormat()) continue;
      QTextImageFormat image = fragment.charFormat().toImageFormat();
      const QImage picture(QUrl(image.name()).toLocalFile());
      if (picture.isNull()) fail(QStringLiteral("cannot read %1").arg(image.name()));
      doc.addResource(QTextDocument::ImageResource, QUrl(image.name()), picture);
      qreal w = picture.width() / 2.0;
      qreal h = picture.height() / 2.0;
      const qreal maxWidth = bodyWidth * 0.92;
      if (w > maxWidth) {
        h *= maxWidth / w;
        w = maxWidth;
      }
      image.setWidth(w);
      image.setHeight(h);
      QTextCursor c(&doc);
      c.setPosition(fragment.position());
      c.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      c.setCharFormat(image);
    }
  }
}

// The PDF writer names each glyph by the lowest code point the font draws
// with it. The CJK fonts draw many characters with one glyph: a Kangxi
// radical (U+2F00…) and its ideograph, and in the SC faces a traditional
// form and its simplified one (戶 U+6236 and 户 U+6237). Text copied or
// searched in the manual would read "用戶" or "暴⾬". The manual knows every
// character it sets, so each glyph is named by the character of the text
// that the font draws with it. Every code stays four hex digits, so no
// offset in the file moves.
class GlyphNames {
 public:
  explicit GlyphNames(const QString& text) {
    for (const QChar c : text)
      if (c.unicode() >= 0x80 && !c.isSurrogate()) used_.insert(c.unicode());
    for (const char* family : {"Noto Sans CJK SC", "Noto Serif CJK SC"}) {
      for (const bool bold : {false, true}) {
        QFont f(QString::fromLatin1(family));
        f.setPixelSize(12);
        f.setBold(bold);
        Face face{QRawFont::fromFont(f), {}};
        if (!face.font.isValid()) continue;
        for (const char16_t u : used_) {
          const QList<quint32> glyphs = face.font.glyphIndexesForString(QString(QChar(u)));
          if (glyphs.size() == 1 && glyphs[0] != 0) face.byGlyph.emplace(glyphs[0], u);
        }
        faces_.push_back(std::move(face));
      }
    }
  }
  // The character of the text that a glyph named `code` shows.
  char16_t name(char16_t code) const {
    if (code < 0x80 || used_.count(code)) return code;
    for (const Face& face : faces_) {
      const QList<quint32> glyphs = face.font.glyphIndexesForString(QString(QChar(code)));
      if (glyphs.size() != 1 || glyphs[0] == 0) continue;
      if (const auto found = face.byGlyph.find(glyphs[0]); found != face.byGlyph.end()) return found->second;
    }
    return code;
  }

 private:
  struct Face {
    QRawFont font;
    std::map<quint32, char16_t> byGlyph;
  };
  std::set<char16_t> used_;
  std::vector<Face> faces_;
};

QByteArray unifyToUnicode(QByteArray pdf, const GlyphNames& names) {
  auto unified = [&names](const QByteArray& hex) -> QByteArray {
    bool ok = false;
    const uint code = hex.toUInt(&ok, 16);
    if (!ok) return hex;
    const char16_t to = names.name(static_cast<char16_t>(code));
    return QByteArray::number(uint(to), 16).toUpper().rightJustified(4, '0');
  };
  static const QRegularExpression hexCode(QStringLiteral("<([0-9A-Fa-f]{4})>"));
  qsizetype from = 0;
  while (true) {
    const qsizetype begin = pdf.indexOf("begincmap", from);
    if (begin < 0) break;
    const qsizetype end = pdf.indexOf("endcmap", begin);
    if (end < 0) break;
    QList<QByteArray> lines = pdf.mid(begin, end - begin).split('\n');
    bool inChars = false;
    bool inRanges = false;
    for (QByteArray& line : lines) {
      if (line.endsWith("beginbfchar")) {
        inChars = true;
        continue;
      }
      if (line.endsWith("beginbfrange")) {
        inRanges = true;
        continue;
      }
      if (line == "endbfchar") {
        inChars = false;
        continue;
      }
      if (line == "endbfrange") {
        inRanges = false;
        continue;
      }
      if (!inChars && !inRanges) continue;
      // Only targets change: after the source code (bfchar), after the two
      // range ends (bfrange, a single target only for a one-glyph range).
      const int targetsFrom = inChars ? 1 : 2;
      qsizetype pos = 0;
      int index = 0;
      QByteArray rebuilt;
      const QString text = QString::fromLatin1(line);
      auto it = hexCode.globalMatch(text);
      QList<QByteArray> codes;
      while (it.hasNext()) {
        const auto m = it.next();
        rebuilt += line.mid(pos, m.capturedStart() - pos);
        QByteArray code = line.mid(m.capturedStart(1), 4);
        const bool singleRangeTarget =
            inRanges && !line.contains('[') && index == 2 && codes.size() == 2 && codes[0] == codes[1];
        if ((inChars && index >= targetsFrom) || (inRanges && line.contains('[') && index >= targetsFrom) ||
            singleRangeTarget)
          code = unified(code);
        codes << line.mid(m.capturedStart(1), 4);
        rebuilt += '<' + code + '>';
        pos = m.capturedEnd();
        ++index;
      }
      rebuilt += line.mid(pos);
      line = rebuilt;
    }
    const QByteArray replaced = lines.join('\n');
    if (replaced.size() != end - begin) fail(QStringLiteral("ToUnicode table changed its length"));
    pdf.replace(begin, end - begin, replaced);
    from = end;
  }
  return pdf;
}

struct Heading {
  int level;
  QString text;
  int page;   // 0-based page of the body
  qreal top;  // from the top of the page's text area
};

// A line of the contents and the heading it leads to.
struct ContentsLine {
  int page;     // 0-based page of the contents
  QRectF area;  // on the page, in writer units
  size_t heading;
};

// Every text the painter draws outside the document, so that its characters
// are named right in the text layer too.
QString& drawnText() {
  static QString text;
  return text;
}
void drawText(QPainter& p, const QRectF& r, int flags, const QString& text) {
  drawnText() += text;
  p.drawText(r, flags, text);
}
void drawText(QPainter& p, const QPointF& at, const QString& text) {
  drawnText() += text;
  p.drawText(at, text);
}

// The layout draws the last line of a paragraph's part on the page before
// once more at the top of the next page (QTextLayout starts drawing at the
// last line above the clip, not after it). The clip hides it, but its text
// would stand twice in the text layer, right under the running head. So the
// page is drawn through this device, which hands everything on to the PDF
// painter except text whose baseline is off the page.
class PageDevice : public QPaintDevice {
 public:
  PageDevice(QPainter* target, QRectF page) : engine_(target, page), target_(target) {}
  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    // The PDF writer's own measures, so fonts and pictures come out alike.
    const QPaintDevice* d = target_->device();
    switch (metric) {
      case PdmWidth: return d->width();
      case PdmHeight: return d->height();
      case PdmWidthMM: return d->widthMM();
      case PdmHeightMM: return d->heightMM();
      case PdmNumColors: return d->colorCount();
      case PdmDepth: return d->depth();
      case PdmDpiX: return d->logicalDpiX();
      case PdmDpiY: return d->logicalDpiY();
      case PdmPhysicalDpiX: return d->physicalDpiX();
      case PdmPhysicalDpiY: return d->physicalDpiY();
      case PdmDevicePixelRatio: return qRound(d->devicePixelRatio());
      case PdmDevicePixelRatioScaled: return qRound(d->devicePixelRatio() * devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  class Engine : public QPaintEngine {
   public:
    Engine(QPainter* target, QRectF page) : QPaintEngine(AllFeatures), target_(target), page_(page) {}
    bool begin(QPaintDevice*) override {
      // A new painter's state: it only reports what changes from it.
      target_->save();
      target_->setPen(QPen());
      target_->setBrush(QBrush());
      target_->setBrushOrigin(QPointF());
      target_->setFont(QFont());
      target_->setBackground(QBrush(Qt::white));
      target_->setBackgroundMode(Qt::TransparentMode);
      target_->setOpacity(1);
      target_->setCompositionMode(QPainter::CompositionMode_SourceOver);
      target_->setTransform(QTransform());
      target_->setClipRect(page_);
      return true;
    }
    bool end() override {
      target_->restore();
      return true;
    }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState& state) override {
      const DirtyFlags dirty = state.state();
      if (dirty & DirtyTransform) transform_ = state.transform();
      target_->setTransform(transform_);
      if (dirty & DirtyPen) target_->setPen(state.pen());
      if (dirty & DirtyBrush) target_->setBrush(state.brush());
      if (dirty & DirtyBrushOrigin) target_->setBrushOrigin(state.brushOrigin());
      if (dirty & DirtyFont) target_->setFont(state.font());
      if (dirty & DirtyBackground) target_->setBackground(state.backgroundBrush());
      if (dirty & DirtyBackgroundMode) target_->setBackgroundMode(state.backgroundMode());
      if (dirty & DirtyHints) target_->setRenderHints(state.renderHints());
      if (dirty & DirtyOpacity) target_->setOpacity(state.opacity());
      if (dirty & DirtyCompositionMode) target_->setCompositionMode(state.compositionMode());
      if (dirty & (DirtyClipRegion | DirtyClipPath | DirtyClipEnabled)) {
        // The page stays the outer clip; the layout's own clip (table cells)
        // narrows it.
        target_->setTransform(QTransform());
        target_->setClipRect(page_);
        target_->setTransform(transform_);
        if (state.isClipEnabled() && state.clipOperation() != Qt::NoClip) {
          if (dirty & DirtyClipPath)
            target_->setClipPath(state.clipPath(), Qt::IntersectClip);
          else if (dirty & DirtyClipRegion)
            target_->setClipRegion(state.clipRegion(), Qt::IntersectClip);
        }
      }
    }
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
      const qreal baseline = transform_.map(at).y();
      if (baseline < page_.top() || baseline > page_.bottom() + 2) return;
      target_->drawTextItem(at, item);
    }
    void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF& sr) override {
      target_->drawPixmap(r, pixmap, sr);
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags flags) override {
      target_->drawImage(r, image, sr, flags);
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pixmap, const QPointF& s) override {
      target_->drawTiledPixmap(r, pixmap, s);
    }
    void drawRects(const QRectF* rects, int count) override { target_->drawRects(rects, count); }
    void drawLines(const QLineF* lines, int count) override { target_->drawLines(lines, count); }
    void drawEllipse(const QRectF& r) override { target_->drawEllipse(r); }
    void drawPath(const QPainterPath& path) override { target_->drawPath(path); }
    void drawPoints(const QPointF* points, int count) override { target_->drawPoints(points, count); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
      if (mode == PolylineMode)
        target_->drawPolyline(points, count);
      else
        target_->drawPolygon(points, count, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    }

   private:
    QPainter* target_;
    QRectF page_;  // in the target's device units
    QTransform transform_;
  };
  mutable Engine engine_;
  QPainter* target_;
};

void drawPageFrame(QPainter& p, int number, const QString& chapter) {
  p.save();
  QFont head = fontOf(sans());
  head.setPointSizeF(8.5);
  p.setFont(head);
  p.setPen(QColor(0x55, 0x5f, 0x6d));
  const qreal right = kPage.width() - kMarginRight;
  const qreal headY = kMarginTop - 10 * kMm;
  drawText(p, QRectF(kMarginLeft, headY - 14, right - kMarginLeft, 14), Qt::AlignLeft | Qt::AlignBottom,
           QStringLiteral("Nimbrelle 暴雨强度计算 软件说明书"));
  drawText(p, QRectF(kMarginLeft, headY - 14, right - kMarginLeft, 14), Qt::AlignRight | Qt::AlignBottom, chapter);
  p.setPen(QPen(kRule, 0.8));
  p.drawLine(QPointF(kMarginLeft, headY + 3), QPointF(right, headY + 3));
  p.setPen(QColor(0x55, 0x5f, 0x6d));
  drawText(p, QRectF(kMarginLeft, kPage.height() - kMarginBottom + 8 * kMm, right - kMarginLeft, 16),
           Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("— %1 —").arg(number));
  p.restore();
}

void drawCover(QPainter& p, const QImage& icon, const QString& version, const QString& date, const QString& count) {
  p.save();
  const qreal w = kPage.width();
  p.fillRect(QRectF(0, 0, w, 88 * kMm), kAccent);
  p.fillRect(QRectF(0, 88 * kMm, w, 2.2 * kMm), QColor(0xff, 0xb2, 0x3e));
  const qreal iconSize = 34 * kMm;
  p.drawImage(QRectF((w - iconSize) / 2, 30 * kMm, iconSize, iconSize), icon);

  QFont title = fontOf(sans());
  title.setBold(true);
  title.setPointSizeF(30);
  p.setFont(title);
  p.setPen(kAccent);
  drawText(p, QRectF(0, 108 * kMm, w, 18 * kMm), Qt::AlignCenter, QStringLiteral("Nimbrelle 暴雨强度计算"));
  title.setPointSizeF(22);
  title.setBold(false);
  p.setFont(title);
  drawText(p, QRectF(0, 128 * kMm, w, 14 * kMm), Qt::AlignCenter, QStringLiteral("软 件 说 明 书"));

  QFont body = fontOf(serif());
  body.setPointSizeF(12);
  p.setFont(body);
  p.setPen(QColor(0x33, 0x33, 0x33));
  drawText(p, QRectF(0, 158 * kMm, w, 9 * kMm), Qt::AlignCenter,
           QStringLiteral("城镇雨水排水设计中的暴雨强度与雨水流量计算"));
  p.setPen(QPen(kRule, 0.8));
  p.drawLine(QPointF(w * 0.3, 172 * kMm), QPointF(w * 0.7, 172 * kMm));
  p.setPen(QColor(0x33, 0x33, 0x33));
  body.setPointSizeF(11);
  p.setFont(body);
  drawText(p, QRectF(0, 180 * kMm, w, 8 * kMm), Qt::AlignCenter, QStringLiteral("程序版本：Ver%1").arg(version));
  drawText(p, QRectF(0, 189 * kMm, w, 8 * kMm), Qt::AlignCenter, QStringLiteral("内置公式：%1 条").arg(count));
  drawText(p, QRectF(0, 198 * kMm, w, 8 * kMm), Qt::AlignCenter, QStringLiteral("数据更新：%1").arg(date));
  body.setPointSizeF(9.5);
  p.setFont(body);
  p.setPen(QColor(0x66, 0x66, 0x66));
  drawText(p, QRectF(0, 270 * kMm, w, 8 * kMm), Qt::AlignCenter, QStringLiteral("quillot · Nimbrelle"));
  p.restore();
}

// Draws the contents pages and notes where each line is; returns how many
// pages it used (or would use when `p` is null).
int drawContents(QPainter* p, const std::vector<Heading>& headings, QPdfWriter* writer, int firstBodyNumber,
                 std::vector<ContentsLine>* lines) {
  const qreal right = kPage.width() - kMarginRight;
  const qreal bottom = kPage.height() - kMarginBottom;
  const auto lineHeightOf = [](const Heading& h) { return h.level == 1 ? 9.5 * kMm : 7 * kMm; };
  // The lines are shared out evenly over the pages they need, so that the
  // last page of the contents is not left with a line or two.
  qreal total = 22 * kMm;
  for (const Heading& h : headings)
    if (h.level <= 2) total += lineHeightOf(h);
  const qreal room = bottom - kMarginTop;
  int needed = 1;
  for (qreal at = kMarginTop + 22 * kMm; const Heading& h : headings) {
    if (h.level > 2) continue;
    if (at + lineHeightOf(h) > bottom) {
      ++needed;
      at = kMarginTop;
    }
    at += lineHeightOf(h);
  }
  const qreal share = needed > 1 ? total / needed + 9.5 * kMm : room;
  int pages = 1;
  qreal pageTop = kMarginTop;
  qreal y = kMarginTop + 22 * kMm;
  auto heading = [&] {
    if (!p) return;
    QFont f = fontOf(sans());
    f.setBold(true);
    f.setPointSizeF(20);
    p->setFont(f);
    p->setPen(kAccent);
    drawText(*p, QRectF(kMarginLeft, kMarginTop, right - kMarginLeft, 14 * kMm), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("目　录"));
  };
  heading();
  for (size_t index = 0; index < headings.size(); ++index) {
    const Heading& h = headings[index];
    if (h.level > 2) continue;
    const qreal lineHeight = lineHeightOf(h);
    if (y + lineHeight > bottom || y + lineHeight - pageTop > share) {
      ++pages;
      if (p) writer->newPage();
      y = pageTop = kMarginTop;
    }
    if (p) {
      QFont f = fontOf(h.level == 1 ? sans() : serif());
      f.setPointSizeF(h.level == 1 ? 11.5 : 10.5);
      f.setBold(h.level == 1);
      p->setFont(f);
      p->setPen(h.level == 1 ? kAccent : QColor(0x22, 0x22, 0x22));
      const qreal indent = h.level == 1 ? 0 : 8 * kMm;
      const QString number = QString::number(h.page + firstBodyNumber);
      const QFontMetricsF fm(f, p->device());
      const qreal textRight = kMarginLeft + indent + fm.horizontalAdvance(h.text) + 4;
      const qreal numberLeft = right - fm.horizontalAdvance(number) - 4;
      const qreal baseline = y + lineHeight - 2.2 * kMm;
      drawText(*p, QPointF(kMarginLeft + indent, baseline), h.text);
      drawText(*p, QPointF(right - fm.horizontalAdvance(number), baseline), number);
      p->setPen(QPen(QColor(0x99, 0x99, 0x99), 1, Qt::DotLine));
      if (numberLeft > textRight) p->drawLine(QPointF(textRight, baseline - 1), QPointF(numberLeft, baseline - 1));
    }
    if (lines) lines->push_back({pages - 1, QRectF(kMarginLeft, y, right - kMarginLeft, lineHeight), index});
    y += lineHeight;
  }
  return pages;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 6) {
    std::fprintf(stderr, "usage: mkmanual SRCDIR SHOTDIR ICON CLI OUT\n");
    return 2;
  }
  const QString srcDir = args[1];
  const QString shotDir = args[2];
  const QImage icon(args[3]);
  cliPath = args[4];
  exampleDir = srcDir + QStringLiteral("/examples");
  if (!QDir(exampleDir).exists()) exampleDir = srcDir;
  const QString outPath = args[5];
  if (icon.isNull()) fail(QStringLiteral("cannot read the icon %1").arg(args[3]));

  QString markdown;
  const QStringList chapters = QDir(srcDir).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
  if (chapters.isEmpty()) fail(QStringLiteral("no chapters in %1").arg(srcDir));
  for (const QString& name : chapters) {
    QFile file(srcDir + u'/' + name);
    if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read %1").arg(file.fileName()));
    markdown += QString::fromUtf8(file.readAll()) + QStringLiteral("\n\n");
  }
  markdown = expand(markdown, shotDir);

  const qreal bodyWidth = kPage.width() - kMarginLeft - kMarginRight;
  const qreal bodyHeight = kPage.height() - kMarginTop - kMarginBottom;

  QTextDocument doc;
  QFont base = fontOf(serif());
  base.setPointSizeF(10.5);
  doc.setDefaultFont(base);
  doc.setDocumentMargin(0);
  doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
  doc.setPageSize(QSizeF(bodyWidth, bodyHeight));
  styleDocument(doc, bodyWidth);
  doc.setPageSize(QSizeF(bodyWidth, bodyHeight));  // lay out again with the styles

  QAbstractTextDocumentLayout* layout = doc.documentLayout();
  // Chapters follow one another on the page. A heading never stays alone at
  // the foot of a page: it moves to the next page with the text it heads (a
  // chapter wants a good part of the page). A picture with its caption moves
  // to the next page whole; so does a short example with the sentence that
  // leads into it. A longer example flows on, as text does: moving it whole
  // would leave most of a page empty. It only never starts in the last lines
  // of a page.
  auto breakBefore = [&](QTextBlock block) {
    QTextBlockFormat bf = block.blockFormat();
    bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(block).setBlockFormat(bf);
  };
  auto pageOf = [&](qreal y) { return static_cast<int>(std::floor(y / bodyHeight)); };
  auto isCode = [](const QTextBlock& b) { return b.blockFormat().hasProperty(QTextFormat::BlockCodeFence); };
  auto relayout = [&] {
    // A full layout after format changes: blocks laid out before a change
    // would otherwise keep stale lines and places.
    doc.setPageSize(QSizeF(bodyWidth, bodyHeight + 1));
    doc.setPageSize(QSizeF(bodyWidth, bodyHeight));
  };
  auto firstLineTop = [](const QTextBlock& b) { return b.layout()->position().y() + b.layout()->lineAt(0).y(); };
  // A group moves with the headings right above it.
  auto withHeadings = [](QTextBlock block) {
    while (block.previous().isValid() && block.previous().blockFormat().headingLevel() > 0 &&
           block.previous().blockFormat().pageBreakPolicy() != QTextFormat::PageBreak_AlwaysBefore)
      block = block.previous();
    return block;
  };
  // A table moves whole: the layout splits a row between pages and draws
  // the parts of its cells over the next page's header row.
  auto tableAt = [&](const QTextBlock& block) -> QTextTable* {
    QTextTable* table = QTextCursor(block).currentTable();
    if (!table || table->cellAt(0, 0).firstCursorPosition().block() != block) return nullptr;
    return table;
  };
  // One move at a time, from the top, measured on a fresh layout: a move
  // shifts everything after it.
  QTextBlock from = doc.begin();
  for (int pass = 0; pass < 400; ++pass) {
    bool moved = false;
    relayout();
    for (QTextBlock block = from; block.isValid() && !moved; block = block.next()) {
      from = block;
      QTextBlockFormat bf = block.blockFormat();
      if (bf.pageBreakPolicy() == QTextFormat::PageBreak_AlwaysBefore) continue;
      const QRectF rect = layout->blockBoundingRect(block);
      const qreal pageBottom = (std::floor(rect.top() / bodyHeight) + 1) * bodyHeight;
      if (bf.headingLevel() >= 1) {
        const qreal wanted = bf.headingLevel() == 1 ? bodyHeight * 0.3 : 100;
        // The layout itself puts a picture that does not fit on the next page.
        const QTextBlock next = block.next();
        const bool parted = next.isValid() && next.layout()->lineCount() > 0 &&
                            pageOf(firstLineTop(next) + 1) != pageOf(rect.top());  // set at the page top, rounded
        if (block != doc.begin() && (pageBottom - rect.bottom() < wanted || parted)) {
          breakBefore(block);
          moved = true;
        }
        continue;
      }
      if (QTextTable* table = tableAt(block)) {
        const QRectF frame = layout->frameBoundingRect(table);
        if (frame.height() < bodyHeight * 0.5 && pageOf(frame.top()) != pageOf(frame.bottom() - 1)) {
          QTextFrameFormat tf = table->frameFormat();
          tf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
          table->setFrameFormat(tf);
          // With the heading or the sentence ("…：") that leads into it.
          const QTextBlock before = doc.findBlock(table->firstPosition() - 1);
          if (before.isValid() && !QTextCursor(before).currentTable() &&
              (before.blockFormat().headingLevel() > 0 || before.text().endsWith(QStringLiteral("：")))) {
            tf.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
            table->setFrameFormat(tf);
            breakBefore(withHeadings(before));
          }
          moved = true;
        }
        continue;
      }
      // The group that starts here: a lead-in sentence ending in a colon and
      // the example after it, an example, or a picture and its caption.
      QTextBlock last = block;
      bool picture = false;
      const bool leadIn = !isCode(block) && block.next().isValid() && isCode(block.next()) &&
                          block.text().endsWith(QStringLiteral("："));
      if (leadIn || (isCode(block) && !(block.previous().isValid() && isCode(block.previous())))) {
        if (leadIn) last = block.next();
        while (last.next().isValid() && isCode(last.next())) last = last.next();
      } else if (isImageBlock(block) && block.next().isValid() && isCaption(block.next().text())) {
        last = block.next();
        picture = true;
      } else {
        continue;
      }
      const QRectF end = layout->blockBoundingRect(last);
      const qreal height = end.bottom() - rect.top();
      const bool split = pageOf(rect.top()) != pageOf(end.bottom() - 1);
      const bool small = picture ? height < bodyHeight : height < bodyHeight * 0.25;
      if (split && (small || pageBottom - rect.top() < 80)) {
        breakBefore(withHeadings(block));
        moved = true;
      }
    }
    if (!moved) break;
  }
  // A table that fits on its page has no header to repeat.
  for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(frame);
    if (!table) continue;
    const QRectF first = layout->blockBoundingRect(table->cellAt(0, 0).firstCursorPosition().block());
    const QRectF last = layout->blockBoundingRect(table->cellAt(table->rows() - 1, 0).firstCursorPosition().block());
    if (pageOf(first.top()) == pageOf(last.bottom() - 1)) {
      QTextTableFormat tf = table->format();
      tf.setHeaderRowCount(0);
      table->setFormat(tf);
    }
  }
  relayout();
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) layout->blockBoundingRect(block);

  std::vector<Heading> headings;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const int level = block.blockFormat().headingLevel();
    if (level <= 0) continue;
    const QRectF rect = layout->blockBoundingRect(block);
    const int page = pageOf(rect.top());
    // Where the heading's text starts on its page (its top margin is not
    // drawn at the top of a page).
    const qreal margin = block.blockFormat().topMargin();
    const qreal top = std::max(rect.top() + margin, page * bodyHeight);
    headings.push_back({level, block.text(), page, top - page * bodyHeight});
  }
  const int bodyPages = doc.pageCount();

  QPdfWriter writer(outPath + QStringLiteral(".part"));
  writer.setResolution(static_cast<int>(kDpi));
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setTitle(QStringLiteral("Nimbrelle 暴雨强度计算 软件说明书"));
  writer.setCreator(QStringLiteral("Nimbrelle"));

  const QString version = aboutField(QStringLiteral("版本："));
  QPainter painter;
  if (!painter.begin(&writer)) fail(QStringLiteral("cannot write %1").arg(outPath));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  drawCover(painter, icon, version, aboutField(QStringLiteral("数据更新日期：")),
            aboutField(QStringLiteral("公式数量：")));
  writer.newPage();
  std::vector<ContentsLine> contentsLines;
  const int contentsPages = drawContents(&painter, headings, &writer, 1, &contentsLines);
  const int firstBodyPage = 1 + contentsPages;  // in the file, 0-based

  for (int page = 0; page < bodyPages; ++page) {
    writer.newPage();
    // The running head names the chapter that begins on the page, else the
    // one the page belongs to.
    QString chapter;
    for (const Heading& h : headings)
      if (h.level == 1 && h.page <= page) chapter = h.text;
    drawPageFrame(painter, page + 1, chapter);
    // A picture that moved to the next page must not bleed its first pixel row
    // in at the foot of this one.
    PageDevice device(&painter, QRectF(kMarginLeft, kMarginTop, bodyWidth, bodyHeight - 1));
    QPainter pagePainter(&device);
    pagePainter.setRenderHints(painter.renderHints());
    pagePainter.translate(kMarginLeft, kMarginTop - page * bodyHeight);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, page * bodyHeight, bodyWidth, bodyHeight - 1);
    pagePainter.setClipRect(context.clip);
    layout->draw(&pagePainter, context);
    pagePainter.end();
  }
  painter.end();

  // Bookmarks for the chapters and their sections, and the contents lines as
  // links to them. Writer units (1/96 inch from the top) become PDF points
  // from the bottom.
  const qreal points = 72.0 / kDpi;
  const qreal pageHeight = QPageSize(QPageSize::A4).sizePoints().height();
  auto target = [&](const Heading& h) {
    return PdfDestination{firstBodyPage + h.page, pageHeight - (kMarginTop + h.top) * points + 6};
  };
  std::vector<PdfOutlineItem> outline;
  for (const Heading& h : headings) {
    if (h.level == 1)
      outline.push_back({h.text, target(h), {}});
    else if (h.level == 2 && !outline.empty())
      outline.back().children.push_back({h.text, target(h), {}});
  }
  std::vector<PdfLink> links;
  for (const ContentsLine& line : contentsLines) {
    const QRectF area(line.area.left() * points, pageHeight - line.area.bottom() * points, line.area.width() * points,
                      line.area.height() * points);
    links.push_back({1 + line.page, area, target(headings[line.heading])});
  }

  {
    QFile part(outPath + QStringLiteral(".part"));
    if (!part.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read %1").arg(part.fileName()));
    const GlyphNames names(doc.toPlainText() + drawnText());
    QString error;
    const QByteArray fixed = AddPdfNavigation(unifyToUnicode(part.readAll(), names), outline, links, &error);
    if (fixed.isEmpty()) fail(QStringLiteral("cannot add the bookmarks: %1").arg(error));
    part.close();
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate) || part.write(fixed) != fixed.size())
      fail(QStringLiteral("cannot write %1").arg(part.fileName()));
  }
  QFile::remove(outPath);
  if (!QFile::rename(outPath + QStringLiteral(".part"), outPath)) fail(QStringLiteral("cannot write %1").arg(outPath));
  std::printf("mkmanual: %d pages of text, %zu headings\n", bodyPages, headings.size());
  return 0;
}
