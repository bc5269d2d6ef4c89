#include "design/CsvText.h"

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
    if (!numeric && (first == u'=' || first == u'+' || first == u'-' || first == u'@'))
      return Field(u'\'' + text);
  }
  return Field(text);
}

QString Line(const QStringList& fields) {
  QStringList out;
  out.reserve(fields.size());
  for (const QString& f : fields) out << Field(f);
  return out.join(u',');
}

std::vector<QStringList> Parse(const QString& text) {
  std::vector<QStringList> records;
  QStringList record;
  QString field;
  bool quoted = false;
  bool fieldStarted = false;
  const auto endRecord = [&] {
    if (fieldStarted || !record.isEmpty() || !field.isEmpty()) {
      record << field;
      bool blank = true;
      for (const QString& f : record)
        if (!f.trimmed().isEmpty()) blank = false;
      if (!blank) records.push_back(record);
    }
    record.clear();
    field.clear();
    fieldStarted = false;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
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
      case u'"': quoted = true; fieldStarted = true; break;
      case u',': record << field; field.clear(); fieldStarted = true; break;
      case u'\r': break;
      case u'\n': endRecord(); break;
      default: field += c; fieldStarted = true; break;
    }
  }
  endRecord();
  return records;
}

QString Decode(const QByteArray& bytes) {
  QByteArray body = bytes;
  if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(body);
  if (!utf8.hasError()) return text;
  QStringDecoder gbk("GB18030");
  if (gbk.isValid()) return gbk(body);
  return text;
}

QByteArray EncodeWithBom(const QString& text) { return QByteArray("\xEF\xBB\xBF") + text.toUtf8(); }

}  // namespace CsvText
