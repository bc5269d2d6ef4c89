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
#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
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
QFont fontOf(const QStringList& families) {
  QFont f;
  f.setFamilies(families);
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

QStringList splitArgs(const QString& text) { return text.split(u' ', Qt::SkipEmptyParts); }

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
    tf.setBottomMargin(10);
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

void styleDocument(QTextDocument& doc, qreal bodyWidth) {
  styleTables(doc, bodyWidth);
  QFont memo = fontOf(sans());
  memo.setPixelSize(12);  // the report's padding was measured in this font
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat bf = block.blockFormat();
    const bool inTable = QTextCursor(block).currentTable() != nullptr;
    if (inTable) continue;
    const int level = bf.headingLevel();
    if (level > 0) {
      static const qreal sizes[] = {0, 20, 14, 11.5, 11, 11, 11};
      mergeBlockChars(block, charFormat(sans(), sizes[std::min(level, 6)], true, kAccent));
      bf.setTopMargin(level == 1 ? 0 : level == 2 ? 16 : 10);
      bf.setBottomMargin(level == 1 ? 18 : 8);
      bf.setLineHeight(120, QTextBlockFormat::ProportionalHeight);
      // Every chapter starts on a new page (the first is on the first page).
      if (level == 1 && block != doc.begin()) bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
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
      bf.setNonBreakableLines(false);  // long source lines wrap inside the text width
      bf.setTopMargin(0);
      bf.setBottomMargin(0);
      // The last line of a code block keeps a little space below.
      if (!(block.next().isValid() &&
            (block.next().blockFormat().hasProperty(QTextFormat::BlockCodeFence) ||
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

// The PDF writer names each glyph by the lowest code point that shows it,
// and the CJK fonts draw a Kangxi radical (U+2F00…) with the same glyph as
// the ideograph: text copied or searched in the manual would read "暴⾬"
// instead of "暴雨". Map such targets of the ToUnicode tables to the
// ideograph. Every code stays four hex digits, so no offset moves.
// The radicals without a compatibility mapping (U+2E80…) are matched to the
// ideograph that the font draws with the same glyph.
QChar sameGlyphIdeograph(char16_t radical) {
  static std::map<quint32, char16_t> byGlyph;
  static QRawFont font;
  if (byGlyph.empty()) {
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(12);
    font = QRawFont::fromFont(f);
    for (char16_t u = 0x4E00; u <= 0x9FFF; ++u) {
      const QString s(QChar{u});
      const QList<quint32> glyphs = font.glyphIndexesForString(s);
      if (glyphs.size() == 1 && glyphs[0] != 0) byGlyph.emplace(glyphs[0], u);
    }
  }
  const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar{radical}));
  if (glyphs.size() != 1) return QChar();
  const auto found = byGlyph.find(glyphs[0]);
  return found == byGlyph.end() ? QChar() : QChar(found->second);
}

QByteArray unifyToUnicode(QByteArray pdf) {
  auto unified = [](const QByteArray& hex) -> QByteArray {
    bool ok = false;
    const uint code = hex.toUInt(&ok, 16);
    if (!ok || !((code >= 0x2E80 && code <= 0x2FDF) || (code >= 0xF900 && code <= 0xFAFF))) return hex;
    QString to = QString(QChar(static_cast<char16_t>(code))).normalized(QString::NormalizationForm_KC);
    if (to.size() != 1 || to.at(0).unicode() == code) {
      const QChar same = sameGlyphIdeograph(static_cast<char16_t>(code));
      if (same.isNull()) return hex;
      to = QString(same);
    }
    return QByteArray::number(to.at(0).unicode(), 16).toUpper().rightJustified(4, '0');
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
      if (line.endsWith("beginbfchar")) { inChars = true; continue; }
      if (line.endsWith("beginbfrange")) { inRanges = true; continue; }
      if (line == "endbfchar") { inChars = false; continue; }
      if (line == "endbfrange") { inRanges = false; continue; }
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
        const bool singleRangeTarget = inRanges && !line.contains('[') && index == 2 && codes.size() == 2 && codes[0] == codes[1];
        if ((inChars && index >= targetsFrom) || (inRanges && line.contains('[') && index >= targetsFrom) || singleRangeTarget)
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
  int page;  // 0-based page of the body
};

void drawPageFrame(QPainter& p, int number, const QString& chapter) {
  p.save();
  QFont head = fontOf(sans());
  head.setPointSizeF(8.5);
  p.setFont(head);
  p.setPen(QColor(0x55, 0x5f, 0x6d));
  const qreal right = kPage.width() - kMarginRight;
  const qreal headY = kMarginTop - 10 * kMm;
  p.drawText(QRectF(kMarginLeft, headY - 14, right - kMarginLeft, 14), Qt::AlignLeft | Qt::AlignBottom,
             QStringLiteral("Nimbrelle 暴雨强度计算 软件说明书"));
  p.drawText(QRectF(kMarginLeft, headY - 14, right - kMarginLeft, 14), Qt::AlignRight | Qt::AlignBottom, chapter);
  p.setPen(QPen(kRule, 0.8));
  p.drawLine(QPointF(kMarginLeft, headY + 3), QPointF(right, headY + 3));
  p.setPen(QColor(0x55, 0x5f, 0x6d));
  p.drawText(QRectF(kMarginLeft, kPage.height() - kMarginBottom + 8 * kMm, right - kMarginLeft, 16),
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
  p.drawText(QRectF(0, 108 * kMm, w, 18 * kMm), Qt::AlignCenter, QStringLiteral("Nimbrelle 暴雨强度计算"));
  title.setPointSizeF(22);
  title.setBold(false);
  p.setFont(title);
  p.drawText(QRectF(0, 128 * kMm, w, 14 * kMm), Qt::AlignCenter, QStringLiteral("软 件 说 明 书"));

  QFont body = fontOf(serif());
  body.setPointSizeF(12);
  p.setFont(body);
  p.setPen(QColor(0x33, 0x33, 0x33));
  p.drawText(QRectF(0, 158 * kMm, w, 9 * kMm), Qt::AlignCenter,
             QStringLiteral("城镇雨水排水设计中的暴雨强度与雨水流量计算"));
  p.setPen(QPen(kRule, 0.8));
  p.drawLine(QPointF(w * 0.3, 172 * kMm), QPointF(w * 0.7, 172 * kMm));
  p.setPen(QColor(0x33, 0x33, 0x33));
  body.setPointSizeF(11);
  p.setFont(body);
  p.drawText(QRectF(0, 180 * kMm, w, 8 * kMm), Qt::AlignCenter, QStringLiteral("程序版本：Ver%1").arg(version));
  p.drawText(QRectF(0, 189 * kMm, w, 8 * kMm), Qt::AlignCenter, QStringLiteral("内置公式：%1 条").arg(count));
  p.drawText(QRectF(0, 198 * kMm, w, 8 * kMm), Qt::AlignCenter, QStringLiteral("数据更新：%1").arg(date));
  body.setPointSizeF(9.5);
  p.setFont(body);
  p.setPen(QColor(0x66, 0x66, 0x66));
  p.drawText(QRectF(0, 270 * kMm, w, 8 * kMm), Qt::AlignCenter, QStringLiteral("quillot · Nimbrelle"));
  p.restore();
}

// Draws the contents pages; returns how many it used (or would use when
// `p` is null).
int drawContents(QPainter* p, const std::vector<Heading>& headings, QPdfWriter* writer, int firstBodyNumber) {
  const qreal right = kPage.width() - kMarginRight;
  const qreal bottom = kPage.height() - kMarginBottom;
  int pages = 1;
  qreal y = kMarginTop + 22 * kMm;
  auto heading = [&] {
    if (!p) return;
    QFont f = fontOf(sans());
    f.setBold(true);
    f.setPointSizeF(20);
    p->setFont(f);
    p->setPen(kAccent);
    p->drawText(QRectF(kMarginLeft, kMarginTop, right - kMarginLeft, 14 * kMm), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("目　录"));
  };
  heading();
  for (const Heading& h : headings) {
    if (h.level > 2) continue;
    const qreal lineHeight = h.level == 1 ? 9.5 * kMm : 7 * kMm;
    if (y + lineHeight > bottom) {
      ++pages;
      if (p) writer->newPage();
      y = kMarginTop;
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
      p->drawText(QPointF(kMarginLeft + indent, baseline), h.text);
      p->drawText(QPointF(right - fm.horizontalAdvance(number), baseline), number);
      p->setPen(QPen(QColor(0x99, 0x99, 0x99), 1, Qt::DotLine));
      if (numberLeft > textRight) p->drawLine(QPointF(textRight, baseline - 1), QPointF(numberLeft, baseline - 1));
    }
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
  // A heading never stays alone at the foot of a page: it moves to the next
  // page with the text it heads. A short example (with the sentence that
  // leads into it) and a picture with its caption are never split by a page
  // break either: they move to the next page whole.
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
      if (bf.headingLevel() >= 2) {
        const qreal pageBottom = (std::floor(rect.top() / bodyHeight) + 1) * bodyHeight;
        if (pageBottom - rect.bottom() < 100) {
          breakBefore(block);
          moved = true;
        }
        continue;
      }
      // The group that starts here: a lead-in sentence ending in a colon and
      // the example after it, an example, or a picture and its caption.
      QTextBlock last = block;
      const bool leadIn = !isCode(block) && block.next().isValid() && isCode(block.next()) &&
                          block.text().endsWith(QStringLiteral("："));
      if (leadIn || (isCode(block) && !(block.previous().isValid() && isCode(block.previous())))) {
        if (leadIn) last = block.next();
        while (last.next().isValid() && isCode(last.next())) last = last.next();
      } else if (isImageBlock(block) && block.next().isValid() && isCaption(block.next().text())) {
        last = block.next();
      } else {
        continue;
      }
      const QRectF end = layout->blockBoundingRect(last);
      if (end.bottom() - rect.top() < bodyHeight * 0.6 && pageOf(rect.top()) != pageOf(end.bottom() - 1)) {
        breakBefore(block);
        moved = true;
      }
    }
    if (!moved) break;
  }
  relayout();
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) layout->blockBoundingRect(block);

  std::vector<Heading> headings;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const int level = block.blockFormat().headingLevel();
    if (level <= 0) continue;
    const int page = static_cast<int>(layout->blockBoundingRect(block).top() / bodyHeight);
    headings.push_back({level, block.text(), page});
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
  drawCover(painter, icon, version, aboutField(QStringLiteral("数据更新日期：")), aboutField(QStringLiteral("公式数量：")));
  writer.newPage();
  drawContents(&painter, headings, &writer, 1);

  for (int page = 0; page < bodyPages; ++page) {
    writer.newPage();
    QString chapter;
    for (const Heading& h : headings)
      if (h.level == 1 && h.page <= page) chapter = h.text;
    drawPageFrame(painter, page + 1, chapter);
    painter.save();
    painter.translate(kMarginLeft, kMarginTop - page * bodyHeight);
    // A picture that moved to the next page must not bleed its first pixel row
    // in at the foot of this one.
    const QRectF clip(0, page * bodyHeight, bodyWidth, bodyHeight - 1);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    painter.setClipRect(clip);
    layout->draw(&painter, context);
    painter.restore();
  }
  painter.end();

  {
    QFile part(outPath + QStringLiteral(".part"));
    if (!part.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read %1").arg(part.fileName()));
    const QByteArray fixed = unifyToUnicode(part.readAll());
    part.close();
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate) || part.write(fixed) != fixed.size())
      fail(QStringLiteral("cannot write %1").arg(part.fileName()));
  }
  QFile::remove(outPath);
  if (!QFile::rename(outPath + QStringLiteral(".part"), outPath)) fail(QStringLiteral("cannot write %1").arg(outPath));
  std::printf("mkmanual: %d pages of text, %zu headings\n", bodyPages, headings.size());
  return 0;
}
