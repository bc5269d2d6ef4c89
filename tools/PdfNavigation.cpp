#include "PdfNavigation.h"

#include <QRegularExpression>
#include <functional>
#include <map>

namespace {

struct Failure {
  QString why;
};

QByteArray number(qreal value) { return QByteArray::number(value, 'f', 2); }
QByteArray rectangle(const QRectF& r) {
  return number(r.left()) + " " + number(r.top()) + " " + number(r.right()) + " " + number(r.bottom());
}
QByteArray ref(int object) { return QByteArray::number(object) + " 0 R"; }

// A text string in UTF-16BE with its byte order mark, as titles are written.
QByteArray textString(const QString& text) {
  QByteArray hex = "<FEFF";
  for (const QChar c : text) hex += QByteArray::number(c.unicode(), 16).toUpper().rightJustified(4, '0');
  return hex + '>';
}

class Reader {
 public:
  explicit Reader(const QByteArray& pdf) : pdf_(pdf) {
    const qsizetype at = pdf.lastIndexOf("startxref");
    if (at < 0) throw Failure{QStringLiteral("no startxref")};
    bool ok = false;
    xrefOffset_ = pdf.mid(at + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok) throw Failure{QStringLiteral("unreadable startxref")};
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    if (trailerAt < 0 || trailerAt > at) throw Failure{QStringLiteral("no trailer")};
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, at - trailerAt));
    if (trailer.contains(QStringLiteral("/Prev")) || trailer.contains(QStringLiteral("/Encrypt")))
      throw Failure{QStringLiteral("an updated or encrypted file")};
    size_ = integer(trailer, QStringLiteral("/Size\\s+(\\d+)"));
    root_ = integer(trailer, QStringLiteral("/Root\\s+(\\d+)\\s+0\\s+R"));
    const auto info = QRegularExpression(QStringLiteral("/Info\\s+(\\d+)\\s+0\\s+R")).match(trailer);
    if (info.hasMatch()) info_ = info.captured(1).toInt();
    readXref();
  }

  int size() const { return size_; }
  int root() const { return root_; }
  int info() const { return info_; }
  qsizetype xrefOffset() const { return xrefOffset_; }

  // The text between "N 0 obj" and "endobj".
  QByteArray object(int number) const {
    const auto found = offsets_.find(number);
    if (found == offsets_.end()) throw Failure{QStringLiteral("object %1 is not in use").arg(number)};
    const QByteArray head = QByteArray::number(number) + " 0 obj";
    if (pdf_.mid(found->second, head.size()) != head)
      throw Failure{QStringLiteral("object %1 is not where the cross-reference table says").arg(number)};
    const qsizetype begin = found->second + head.size();
    const qsizetype end = pdf_.indexOf("endobj", begin);
    if (end < 0) throw Failure{QStringLiteral("object %1 has no end").arg(number)};
    return pdf_.mid(begin, end - begin).trimmed();
  }

  static int integer(const QString& text, const QString& pattern) {
    const auto m = QRegularExpression(pattern).match(text);
    if (!m.hasMatch()) throw Failure{QStringLiteral("no %1").arg(pattern)};
    return m.captured(1).toInt();
  }

 private:
  void readXref() {
    qsizetype at = xrefOffset_;
    auto line = [&] {
      const qsizetype end = pdf_.indexOf('\n', at);
      if (end < 0) throw Failure{QStringLiteral("cross-reference table cut short")};
      const QByteArray text = pdf_.mid(at, end - at).trimmed();
      at = end + 1;
      return text;
    };
    if (line() != "xref") throw Failure{QStringLiteral("no cross-reference table at startxref (a stream?)")};
    while (true) {
      const QByteArray header = line();
      if (header.startsWith("trailer")) break;
      const QList<QByteArray> parts = header.split(' ');
      if (parts.size() != 2) throw Failure{QStringLiteral("unreadable cross-reference section")};
      const int first = parts[0].toInt();
      const int count = parts[1].toInt();
      for (int i = 0; i < count; ++i) {
        const QByteArray entry = pdf_.mid(at, 20);
        at += 20;
        if (entry.size() != 20) throw Failure{QStringLiteral("cross-reference table cut short")};
        if (entry.at(17) == 'n') offsets_[first + i] = entry.left(10).toLongLong();
      }
    }
  }

  const QByteArray& pdf_;
  qsizetype xrefOffset_ = 0;
  int size_ = 0;
  int root_ = 0;
  int info_ = -1;
  std::map<int, qsizetype> offsets_;
};

}  // namespace

QByteArray AddPdfNavigation(const QByteArray& pdf, const std::vector<PdfOutlineItem>& outline,
                            const std::vector<PdfLink>& links, QString* error) {
  try {
    const Reader reader(pdf);
    const QByteArray catalog = reader.object(reader.root());
    if (!catalog.startsWith("<<") || !catalog.endsWith(">>") || catalog.contains("/Outlines"))
      throw Failure{QStringLiteral("a catalogue of unknown form")};
    const int pagesObject = Reader::integer(QString::fromLatin1(catalog), QStringLiteral("/Pages\\s+(\\d+)\\s+0\\s+R"));
    const QString pagesTree = QString::fromLatin1(reader.object(pagesObject));
    const auto kids = QRegularExpression(QStringLiteral("/Kids\\s*\\[([^\\]]*)\\]")).match(pagesTree);
    if (!kids.hasMatch()) throw Failure{QStringLiteral("a page tree without kids")};
    std::vector<int> pages;
    auto refs = QRegularExpression(QStringLiteral("(\\d+)\\s+0\\s+R")).globalMatch(kids.captured(1));
    while (refs.hasNext()) pages.push_back(refs.next().captured(1).toInt());
    for (int page : pages)
      if (reader.object(page).contains("/Type /Pages")) throw Failure{QStringLiteral("a nested page tree")};

    std::map<int, QByteArray> objects;  // number → body, new and replaced
    int next = reader.size();
    auto destination = [&](const PdfDestination& d) {
      if (d.page < 0 || d.page >= int(pages.size()))
        throw Failure{QStringLiteral("a destination on page %1 of %2").arg(d.page + 1).arg(pages.size())};
      return '[' + ref(pages[d.page]) + " /XYZ 0 " + number(d.top) + " null]";
    };

    // The outline: every item knows its parent, neighbours and children;
    // chapters start closed (a negative count).
    if (!outline.empty()) {
      const int rootItem = next++;
      std::function<int(const std::vector<PdfOutlineItem>&, int)> place = [&](const std::vector<PdfOutlineItem>& items,
                                                                              int parent) -> int {
        std::vector<int> numbers;
        for (size_t i = 0; i < items.size(); ++i) numbers.push_back(next++);
        int visible = 0;
        for (size_t i = 0; i < items.size(); ++i) {
          const PdfOutlineItem& item = items[i];
          QByteArray body = "<<\n/Title " + textString(item.title) + "\n/Parent " + ref(parent) + "\n/Dest " +
                            destination(item.destination) + '\n';
          if (i > 0) body += "/Prev " + ref(numbers[i - 1]) + '\n';
          if (i + 1 < items.size()) body += "/Next " + ref(numbers[i + 1]) + '\n';
          if (!item.children.empty()) {
            const int firstChild = next;
            const int descendants = place(item.children, numbers[i]);
            body += "/First " + ref(firstChild) + "\n/Last " + ref(firstChild + int(item.children.size()) - 1) +
                    "\n/Count -" + QByteArray::number(descendants) + '\n';
          }
          objects[numbers[i]] = body + ">>";
          ++visible;
        }
        return visible;
      };
      // Children are numbered after their whole generation, so the first
      // child of an item is the first number taken inside its own call.
      const int first = next;
      const int count = place(outline, rootItem);
      objects[rootItem] = "<<\n/Type /Outlines\n/First " + ref(first) + "\n/Last " +
                          ref(first + int(outline.size()) - 1) + "\n/Count " + QByteArray::number(count) + "\n>>";
      objects[reader.root()] = catalog.chopped(2) + "/Outlines " + ref(rootItem) + "\n/PageMode /UseOutlines\n>>";
    }

    // Links: added to the annotation array of their page.
    std::map<int, QByteArray> annotations;  // page index → new references
    for (const PdfLink& link : links) {
      const int number = next++;
      objects[number] = "<<\n/Type /Annot\n/Subtype /Link\n/Rect [" + rectangle(link.area) +
                        "]\n/Border [0 0 0]\n/Dest " + destination(link.destination) + "\n>>";
      if (link.page < 0 || link.page >= int(pages.size())) throw Failure{QStringLiteral("a link off the pages")};
      annotations[link.page] += ' ' + ref(number);
    }
    for (const auto& [page, added] : annotations) {
      const QByteArray pageBody = reader.object(pages[page]);
      const auto m =
          QRegularExpression(QStringLiteral("/Annots\\s+(\\d+)\\s+0\\s+R")).match(QString::fromLatin1(pageBody));
      if (m.hasMatch()) {
        const int array = m.captured(1).toInt();
        const QByteArray old = objects.count(array) ? objects[array] : reader.object(array);
        if (!old.startsWith('[') || !old.endsWith(']'))
          throw Failure{QStringLiteral("an annotation array of unknown form")};
        objects[array] = old.chopped(1) + added + " ]";
      } else if (!pageBody.contains("/Annots") && pageBody.endsWith(">>")) {
        objects[pages[page]] = pageBody.chopped(2) + "/Annots [" + added + " ]\n>>";
      } else {
        throw Failure{QStringLiteral("a page with an inline annotation array")};
      }
    }

    QByteArray out = pdf;
    if (!out.endsWith('\n')) out += '\n';
    std::map<int, qsizetype> written;
    for (const auto& [number, body] : objects) {
      written[number] = out.size();
      out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n";
    for (auto it = written.begin(); it != written.end();) {
      auto run = it;
      int count = 0;
      while (run != written.end() && run->first == it->first + count) {
        ++run;
        ++count;
      }
      out += QByteArray::number(it->first) + ' ' + QByteArray::number(count) + '\n';
      for (; it != run; ++it) out += QByteArray::number(it->second).rightJustified(10, '0') + " 00000 n\r\n";
    }
    out += "trailer\n<<\n/Size " + QByteArray::number(std::max(next, reader.size())) + "\n/Root " + ref(reader.root()) +
           '\n';
    if (reader.info() >= 0) out += "/Info " + ref(reader.info()) + '\n';
    out += "/Prev " + QByteArray::number(reader.xrefOffset()) + "\n>>\nstartxref\n" + QByteArray::number(xref) +
           "\n%%EOF\n";
    return out;
  } catch (const Failure& failure) {
    if (error) *error = failure.why;
    return {};
  }
}
