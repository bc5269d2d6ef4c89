#include "common/CsvText.h"

#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "formula/NumberText.h"

#include <QStringDecoder>

namespace CsvText {

QString Field(const QString& text) {
  if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r')) return text;
  QString quoted = text;
  quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
  return u'"' + quoted + u'"';
}

QString SafeField(const QString& text) {
  if (!text.isEmpty()) {
    const QChar first = text.front();
    double number = 0;
    const bool numeric = NumberText::ParseDecimal(text, number);
    if (!numeric && (first == u'=' || first == u'+' || first == u'-' || first == u'@')) return Field(u'\'' + text);
  }
  return Field(text);
}

QString Line(const QStringList& fields) {
  QStringList out;
  out.reserve(fields.size());
  for (const QString& f : fields) out << Field(f);
  return out.join(u',');
}

std::vector<Record> ParseRecords(const QString& text) {
  std::vector<Record> records;
  QStringList record;
  QString field;
  bool quoted = false;
  bool fieldStarted = false;
  int line = 1;
  int recordLine = 1;
  int quoteLine = 0;
  const auto endRecord = [&] {
    if (fieldStarted || !record.isEmpty() || !field.isEmpty()) {
      record << field;
      bool blank = true;
      for (const QString& f : record)
        if (!f.trimmed().isEmpty()) blank = false;
      if (!blank) records.push_back({recordLine, record});
    }
    record.clear();
    field.clear();
    fieldStarted = false;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == u'\n') ++line;
    if (quoted) {
      if (c == u'"') {
        if (i + 1 < text.size() && text.at(i + 1) == u'"') {
          field += u'"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    switch (c.unicode()) {
      case u'"':
        quoted = true;
        quoteLine = line;
        fieldStarted = true;
        break;
      case u',':
        record << field;
        field.clear();
        fieldStarted = true;
        break;
      case u'\r': break;
      case u'\n':
        endRecord();
        recordLine = line;
        break;
      default:
        field += c;
        fieldStarted = true;
        break;
    }
  }
  if (quoted) throw NimbrelleError(QStringLiteral("第%1行的双引号没有配对的结束引号，请检查该行").arg(quoteLine));
  endRecord();
  return records;
}

std::vector<QStringList> Parse(const QString& text) {
  std::vector<QStringList> fields;
  for (Record& r : ParseRecords(text)) fields.push_back(std::move(r.fields));
  return fields;
}

QString Decode(const QByteArray& bytes) {
  // Spreadsheets save "Unicode text" as UTF-16 with its mark.
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    return utf16(bytes.mid(2));
  }
  QByteArray body = bytes;
  if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(body);
  if (!utf8.hasError()) return text;
  Platform::CodePageDecoder gb18030(Platform::kGb18030);  // GBK's superset, on every platform
  if (gb18030.isValid()) return gb18030.decode(body);
  return text;
}

QByteArray EncodeWithBom(const QString& text) { return QByteArray("\xEF\xBB\xBF") + text.toUtf8(); }

}  // namespace CsvText
