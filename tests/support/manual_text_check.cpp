// manual_text_check PDF CHAPTERS PDFTOTEXT PDFTOHTML BASH: reads the built
// user manual back the way a reader uses it (poppler's text and outline) and
// reports what a reader would trip over: characters that do not search as
// typed, commands that do not paste into a shell, text drawn over text,
// nearly empty pages, missing bookmarks and contents links. Prints every
// finding and ends with status 1 when there is one.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QSet>
#include <cstdio>

namespace {

int findings = 0;

void report(const QString& text) {
  std::fprintf(stderr, "manual: %s\n", qPrintable(text));
  ++findings;
}

QString run(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    report(QStringLiteral("%1 %2 failed: %3")
               .arg(program, args.join(u' '), QString::fromLocal8Bit(process.readAllStandardError())));
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

QString simplified(const QString& text) { return text.simplified(); }

bool isIdeograph(char32_t u) { return (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF); }

// Lines of the text layer that are commands, with the lines they continue
// on (a trailing backslash) joined, and without the prompt.
QStringList commandsOf(const QString& text) {
  QStringList commands;
  const QStringList lines = text.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString line = lines[i].trimmed();
    if (line.startsWith(QLatin1String("$ "))) line = line.mid(2).trimmed();
    if (!line.startsWith(QLatin1String("nimbrelle-cli"))) continue;
    while (line.endsWith(u'\\') && i + 1 < lines.size()) {
      line.chop(1);
      line = line.trimmed() + u' ' + lines[++i].trimmed();
    }
    commands << simplified(line);
  }
  return commands;
}

struct Word {
  QRectF box;
  QString text;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 6) {
    std::fprintf(stderr, "usage: manual_text_check PDF CHAPTERS PDFTOTEXT PDFTOHTML BASH\n");
    return 2;
  }
  const QString pdf = args[1];
  const QString pdftotext = args[3];
  const QString pdftohtml = args[4];
  const QString bash = args[5];

  QString sources;
  QStringList chapterTitles;
  QStringList sourceCommands;
  for (const QString& name : QDir(args[2]).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
    QFile file(args[2] + u'/' + name);
    if (!file.open(QIODevice::ReadOnly)) {
      report(QStringLiteral("cannot read %1").arg(file.fileName()));
      continue;
    }
    bool inCode = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
      if (line.startsWith(QLatin1String("```"))) inCode = !inCode;
      if (line.startsWith(QLatin1String("# ")) && !inCode) chapterTitles << line.mid(2).trimmed();
      if (line.startsWith(QLatin1String("@cli! ")))
        sourceCommands << simplified(QStringLiteral("nimbrelle-cli ") + line.mid(6));
      else if (line.startsWith(QLatin1String("@cli ")))
        sourceCommands << simplified(QStringLiteral("nimbrelle-cli ") + line.mid(5));
      else if (inCode && line.startsWith(QLatin1String("nimbrelle-cli ")))
        sourceCommands << simplified(line);
      // What the manual shows: not the arguments of computed values or the
      // picture names.
      if (line.startsWith(u'@') && !line.startsWith(QLatin1String("@cli"))) continue;
      sources += QString(line).remove(QRegularExpression(QStringLiteral("\\{\\{[^}]*\\}\\}|\\(shot:[^)]*\\)"))) + u'\n';
    }
  }
  if (chapterTitles.size() < 10)
    report(QStringLiteral("only %1 chapters in %2").arg(chapterTitles.size()).arg(args[2]));

  const QString text = run(pdftotext, {pdf, QStringLiteral("-")});

  // Characters: every ideograph of the chapters is found as typed, and
  // nothing reads as a ligature, a radical or a compatibility ideograph.
  QSet<char32_t> inText;
  for (const char32_t u : text.toUcs4()) {
    inText.insert(u);
    if ((u >= 0xFB00 && u <= 0xFB06) || (u >= 0x2E80 && u <= 0x2FDF) || (u >= 0xF900 && u <= 0xFAFF))
      report(QStringLiteral("the text layer has U+%1 (%2)")
                 .arg(uint(u), 4, 16, QLatin1Char('0'))
                 .arg(QString::fromUcs4(&u, 1)));
  }
  QString missing;
  QSet<char32_t> seen;
  for (const char32_t u : sources.toUcs4())
    if (isIdeograph(u) && !inText.contains(u) && !seen.contains(u)) {
      seen.insert(u);
      missing += QString::fromUcs4(&u, 1);
    }
  if (!missing.isEmpty())
    report(QStringLiteral("characters of the chapters not found in the text layer: %1").arg(missing));
  for (const char* phrase : {"用户", "~/.config/quillot/Nimbrelle", "nimbrelle-cli formulas 北京 \"北京(经典版)\""})
    if (!simplified(text).contains(QString::fromUtf8(phrase)))
      report(QStringLiteral("the text layer lacks %1").arg(QString::fromUtf8(phrase)));

  // Commands paste: each parses as a shell command, and each command of the
  // chapters comes out whole.
  const QStringList commands = commandsOf(text);
  for (const QString& command : commands) {
    QProcess shell;
    shell.start(bash, {QStringLiteral("-n"), QStringLiteral("-c"), command});
    if (!shell.waitForFinished(10000) || shell.exitCode() != 0)
      report(QStringLiteral("not a shell command: %1 (%2)")
                 .arg(command, QString::fromLocal8Bit(shell.readAllStandardError()).trimmed()));
  }
  for (const QString& command : sourceCommands)
    if (!commands.contains(command))
      report(QStringLiteral("the command is not one line in the text layer: %1").arg(command));

  // Layout: no word drawn over another (nor over the running head: a line
  // drawn again, hidden by the clip, still stands in the text layer), and no
  // page but the last left mostly empty. Points of A4, the text area as the manual
  // sets it (26 mm from the top, 24 mm from the bottom).
  const qreal top = 26 * 72 / 25.4;
  const qreal bottom = 842 - 24 * 72 / 25.4;
  const QString boxes = run(pdftotext, {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  static const QRegularExpression pageRe(QStringLiteral("<page [^>]*>(.*?)</page>"),
                                         QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression wordRe(QStringLiteral(
      "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
  std::vector<std::vector<Word>> pages;
  for (auto p = pageRe.globalMatch(boxes); p.hasNext();) {
    std::vector<Word> words;
    const QString body = p.next().captured(1);
    for (auto w = wordRe.globalMatch(body); w.hasNext();) {
      const auto m = w.next();
      const QRectF box(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                       QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
      words.push_back({box, m.captured(5)});
    }
    pages.push_back(std::move(words));
  }
  if (pages.size() < 12) report(QStringLiteral("the manual has %1 pages").arg(pages.size()));
  for (size_t n = 0; n < pages.size(); ++n) {
    const std::vector<Word>& words = pages[n];
    for (size_t i = 0; i < words.size(); ++i)
      for (size_t j = i + 1; j < words.size(); ++j) {
        const QRectF both = words[i].box.intersected(words[j].box);
        const qreal smaller =
            std::min(words[i].box.width() * words[i].box.height(), words[j].box.width() * words[j].box.height());
        if (both.width() > 1 && both.height() > 1 && both.width() * both.height() > 0.3 * smaller)
          report(QStringLiteral("page %1: \"%2\" is drawn over \"%3\"").arg(n + 1).arg(words[i].text, words[j].text));
      }
    // The cover (no running head) and the last page may end early.
    if (n == 0 || n + 1 == pages.size()) continue;
    qreal lowest = top;
    for (const Word& w : words)
      if (w.box.bottom() <= bottom + 1) lowest = std::max(lowest, w.box.bottom());
    if (lowest - top < (bottom - top) / 3)
      report(QStringLiteral("page %1 is nearly empty (text down to %2 %)")
                 .arg(n + 1)
                 .arg(qRound(100 * (lowest - top) / (bottom - top))));
  }

  // Bookmarks for every chapter, leading to the page it starts on, and the
  // contents lines as links.
  const QString xml = run(
      pdftohtml, {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-q"), QStringLiteral("-stdout"), pdf});
  static const QRegularExpression itemRe(QStringLiteral("<item page=\"(\\d+)\">([^<]*)</item>"));
  static const QRegularExpression linkRe(QStringLiteral("<a href=\"[^\"]*#(\\d+)\">(?:<b>)?([^<]*)(?:</b>)?</a>"));
  const QStringList pageTexts = text.split(u'\f');
  auto onPage = [&](int page, const QString& title) {
    return page >= 1 && page <= pageTexts.size() && simplified(pageTexts[page - 1]).contains(title);
  };
  QMap<QString, int> bookmarks;
  for (auto it = itemRe.globalMatch(xml); it.hasNext();) {
    const auto m = it.next();
    bookmarks.insert(m.captured(2), m.captured(1).toInt());
  }
  QMap<QString, int> links;
  for (auto it = linkRe.globalMatch(xml); it.hasNext();) {
    const auto m = it.next();
    links.insert(m.captured(2).trimmed(), m.captured(1).toInt());
  }
  for (const QString& title : chapterTitles) {
    if (!bookmarks.contains(title) || !onPage(bookmarks.value(title), title))
      report(QStringLiteral("no bookmark to the chapter %1").arg(title));
    if (!links.contains(title) || !onPage(links.value(title), title))
      report(QStringLiteral("the contents do not link to the chapter %1").arg(title));
  }
  if (bookmarks.size() <= chapterTitles.size()) report(QStringLiteral("no bookmarks for the sections"));

  // The running head of the page a chapter begins on names that chapter.
  const auto withoutBlanks = [](QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s"))); };
  for (const QString& title : chapterTitles) {
    const int page = bookmarks.value(title);
    if (page < 1 || page > int(pages.size())) continue;
    QString head;
    for (const Word& w : pages[size_t(page - 1)])
      if (w.box.bottom() < top - 6) head += w.text;
    if (!withoutBlanks(head).contains(withoutBlanks(title)))
      report(
          QStringLiteral("page %1: the running head \"%2\" does not name the chapter %3").arg(page).arg(head, title));
  }

  if (findings == 0) std::printf("manual: text layer, commands, layout and bookmarks are in order\n");
  return findings == 0 ? 0 : 1;
}
