#include "store/CustomFormulaFile.h"

#include "base/NimbrelleError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <optional>

namespace {

const char kGbk[] = "GBK";

QStringList SplitLines(const QString& text) {
  // CR LF, a lone CR and a lone LF each end a line; a final line ending does
  // not start another line.
  QStringList lines;
  QString current;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text.at(i);
    if (ch == u'\r' || ch == u'\n') {
      lines << current;
      current.clear();
      if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
    } else {
      current += ch;
    }
  }
  if (!current.isEmpty()) lines << current;
  return lines;
}

// Field 0 of a line as a whole number: optional sign, decimal digits, blanks
// around it ignored.
std::optional<qlonglong> ToInteger(const QString& text) {
  const QString t = CustomFormulaFile::TrimBlanks(text);
  if (t.isEmpty()) return std::nullopt;
  qsizetype i = 0;
  if (t.at(0) == u'+' || t.at(0) == u'-') ++i;
  if (i == t.size()) return std::nullopt;
  for (qsizetype j = i; j < t.size(); ++j)
    if (t.at(j) < u'0' || t.at(j) > u'9') return std::nullopt;
  bool ok = false;
  const qlonglong value = t.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

QString NotIntegerMessage(const QString& text, int lineNumber) {
  return QStringLiteral("自定义公式文件第%1行：“%2”不是有效的整数").arg(lineNumber).arg(text);
}

}  // namespace

QString CustomFormulaFile::TrimBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 0x20) ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

QStringList CustomFormulaFile::SplitFields(const QString& line) {
  // Cut at "|" only. A field that begins with a double quote runs to the next
  // undoubled quote (a doubled one stands for one, bars inside are kept);
  // anything after the closing quote up to the next bar stays in that field.
  QStringList fields;
  const qsizetype size = line.size();
  if (size == 0) return fields;
  qsizetype i = 0;
  while (true) {
    QString value;
    if (i < size && line.at(i) == u'"') {
      ++i;
      while (i < size) {
        if (line.at(i) == u'"') {
          if (i + 1 < size && line.at(i + 1) == u'"') {
            value += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += line.at(i++);
      }
    }
    while (i < size && line.at(i) != u'|') value += line.at(i++);
    fields << value;
    if (i >= size) break;
    ++i;  // past the bar; a bar at the end gives a last, empty field
  }
  return fields;
}

CustomFormulaFile::LineKind CustomFormulaFile::Classify(const QString& line) {
  const QString trimmed = TrimBlanks(line);
  if (trimmed.startsWith(QStringLiteral("//"))) return LineKind::Comment;
  if (trimmed.isEmpty()) return LineKind::Blank;
  const QStringList fields = SplitFields(line);
  if (!fields.isEmpty() && TrimBlanks(fields.first()) == QStringLiteral("0")) return LineKind::Hide;
  return LineKind::Formula;
}

const QString& CustomFormulaFile::field(const QStringList& fields, int index, int lineNumber) {
  if (index >= fields.size())
    throw NimbrelleError(
        QStringLiteral("自定义公式文件第%1行格式有误：缺少第%2个字段").arg(lineNumber).arg(index + 1));
  return fields.at(index);
}

bool CustomFormulaFile::LoadCustomFormulas(const QString& path) {
  if (!QFileInfo::exists(path)) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw NimbrelleError(QStringLiteral("无法读取文件“%1”：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
  const QByteArray bytes = file.readAll();

  CustomFileEncoding found = CustomFileEncoding::Gbk;
  QString text;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    found = CustomFileEncoding::Utf8Bom;
    text = QString::fromUtf8(bytes.mid(3));
  } else if (bytes.startsWith("\xFF\xFE")) {
    found = CustomFileEncoding::Utf16LeBom;
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    text = decoder.decode(bytes.mid(2));
  } else if (bytes.startsWith("\xFE\xFF")) {
    found = CustomFileEncoding::Utf16BeBom;
    QStringDecoder decoder(QStringDecoder::Utf16BE);
    text = decoder.decode(bytes.mid(2));
  } else {
    QStringDecoder decoder(kGbk);
    if (!decoder.isValid()) throw NimbrelleError(QStringLiteral("系统不支持GBK编码，无法读取自定义公式文件"));
    text = decoder.decode(bytes);
    if (decoder.hasError()) {
      // Not GBK: a file saved as UTF-8 without a mark would otherwise be
      // garbled and then overwritten. Valid GBK is always read as GBK.
      QStringDecoder utf8(QStringDecoder::Utf8);
      const QString asUtf8 = utf8.decode(bytes);
      if (!utf8.hasError()) {
        found = CustomFileEncoding::Utf8;
        text = asUtf8;
      }
    }
  }
  CustomFormulaLines = SplitLines(text);
  encoding = found;
  return true;
}

void CustomFormulaFile::SaveCustomFormulas(const QString& path) {
  QString text;
  for (const QString& line : CustomFormulaLines) text += line + QStringLiteral("\r\n");

  CustomFileEncoding target = encoding;
  QByteArray bytes;
  if (target == CustomFileEncoding::Gbk) {
    QStringEncoder encoder(kGbk);
    if (!encoder.isValid()) throw NimbrelleError(QStringLiteral("系统不支持GBK编码，无法保存自定义公式文件"));
    bytes = encoder.encode(text);
    // GBK would write such characters as "?", losing them: keep them in UTF-8.
    if (encoder.hasError()) target = CustomFileEncoding::Utf8Bom;
  }
  switch (target) {
    case CustomFileEncoding::Gbk: break;
    case CustomFileEncoding::Utf8Bom: bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8(); break;
    case CustomFileEncoding::Utf8: bytes = text.toUtf8(); break;
    case CustomFileEncoding::Utf16LeBom: {
      QStringEncoder encoder(QStringEncoder::Utf16LE);
      bytes = QByteArray("\xFF\xFE") + QByteArray(encoder.encode(text));
      break;
    }
    case CustomFileEncoding::Utf16BeBom: {
      QStringEncoder encoder(QStringEncoder::Utf16BE);
      bytes = QByteArray("\xFE\xFF") + QByteArray(encoder.encode(text));
      break;
    }
  }

  // Through a temporary file beside the target: a failed write never leaves
  // a half-written or empty file.
  QSaveFile file(path);
  const auto fail = [&](const QString& reason) {
    file.cancelWriting();
    throw NimbrelleError(QStringLiteral("无法保存文件“%1”：%2").arg(QDir::toNativeSeparators(path), reason));
  };
  if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
  if (file.write(bytes) != bytes.size()) fail(file.errorString());
  if (!file.commit()) fail(file.errorString());
  encoding = target;
}

int CustomFormulaFile::NewCustomFormulaId() const {
  QSet<qlonglong> used;
  for (int i = 0; i < CustomFormulaLines.size(); ++i) {
    const QString& line = CustomFormulaLines.at(i);
    const LineKind kind = Classify(line);
    if (kind == LineKind::Comment || kind == LineKind::Blank) continue;
    const QString first = SplitFields(line).value(0);
    const std::optional<qlonglong> id = ToInteger(first);
    if (!id) throw NimbrelleError(NotIntegerMessage(first, i + 1));
    used.insert(*id);
  }
  int candidate = 50001;
  while (used.contains(candidate)) ++candidate;
  return candidate;
}

void CustomFormulaFile::AddCustomFormulaLine(const QString& path, int id, const QString& province, const QString& city,
                                             int formulaType, const QString& a1, const QString& c, const QString& a1c,
                                             const QString& b, const QString& n) {
  const QStringList fields{QString::number(id), province, city, QString::number(formulaType), a1, c, a1c, b, n};
  // A bar or a line break would shift or split the fields, a leading quote
  // would be read back as a quoted field: such a line would not read back as
  // it was written.
  for (const QString& value : fields) {
    if (value.contains(u'|') || value.contains(u'\r') || value.contains(u'\n') || value.startsWith(u'"'))
      throw NimbrelleError(QStringLiteral("“%1”不能用于自定义公式：不能含有“|”或换行，也不能以双引号开头").arg(value));
  }
  const QStringList before = CustomFormulaLines;
  CustomFormulaLines << fields.join(u'|');
  try {
    SaveCustomFormulas(path);
  } catch (...) {
    CustomFormulaLines = before;
    throw;
  }
}

void CustomFormulaFile::DeleteCustomFormula(const QString& path, const QString& id) {
  const QStringList before = CustomFormulaLines;
  const QString wanted = TrimBlanks(id);
  QStringList kept;
  for (const QString& line : CustomFormulaLines) {
    if (Classify(line) == LineKind::Formula && TrimBlanks(SplitFields(line).value(0)) == wanted) continue;
    kept << line;
  }
  CustomFormulaLines = kept;

  // Only database formulas need hiding; an id that is no whole number is no
  // database id, so removing its lines is all there is to do.
  const std::optional<qlonglong> number = ToInteger(id);
  if (number && *number < 50000) {
    bool entered = false;
    for (QString& line : CustomFormulaLines) {
      if (Classify(line) != LineKind::Hide) continue;
      line = (SplitFields(line) << id).join(u'|');
      entered = true;
      break;
    }
    if (!entered) CustomFormulaLines << QStringLiteral("0|") + id;
  }
  if (CustomFormulaLines == before) return;
  try {
    SaveCustomFormulas(path);
  } catch (...) {
    CustomFormulaLines = before;
    throw;
  }
}

QStringList CustomFormulaFile::provinces() const {
  QStringList result;
  for (int i = 0; i < CustomFormulaLines.size(); ++i) {
    const QString& line = CustomFormulaLines.at(i);
    if (Classify(line) != LineKind::Formula) continue;
    result << TrimBlanks(field(SplitFields(line), 1, i + 1));
  }
  return result;
}

QStringList CustomFormulaFile::cities(const QString& province) const {
  QStringList result;
  for (int i = 0; i < CustomFormulaLines.size(); ++i) {
    const QString& line = CustomFormulaLines.at(i);
    if (Classify(line) != LineKind::Formula) continue;
    const QStringList fields = SplitFields(line);
    // The lists take names that differ only in letter case for one; so do
    // the lines behind a list entry, or some of them could not be reached.
    if (TrimBlanks(field(fields, 1, i + 1)).compare(province, Qt::CaseInsensitive) != 0) continue;
    result << TrimBlanks(field(fields, 2, i + 1));
  }
  return result;
}

std::vector<CustomFormulaFile::FormulaLine> CustomFormulaFile::formulaLines(const QString& province,
                                                                            const QString& city) const {
  std::vector<FormulaLine> result;
  for (int i = 0; i < CustomFormulaLines.size(); ++i) {
    const QString& line = CustomFormulaLines.at(i);
    if (Classify(line) != LineKind::Formula) continue;
    const QStringList fields = SplitFields(line);
    if (TrimBlanks(field(fields, 1, i + 1)).compare(province, Qt::CaseInsensitive) != 0) continue;
    if (TrimBlanks(field(fields, 2, i + 1)).compare(city, Qt::CaseInsensitive) != 0) continue;
    result.push_back({i + 1, fields});
  }
  return result;
}

QStringList CustomFormulaFile::hiddenIds() const {
  for (const QString& line : CustomFormulaLines)
    if (Classify(line) == LineKind::Hide) return SplitFields(line).mid(1);
  return {};
}

QStringList CustomFormulaFile::hiddenIdsForCityList() const {
  for (const QString& line : CustomFormulaLines)
    if (TrimBlanks(line).startsWith(u'0')) return SplitFields(line).mid(1);
  return {};
}
