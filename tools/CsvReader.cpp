#include "CsvReader.h"

#include <QFile>
#include <stdexcept>

CsvTable parseCsv(const QString& text, const QString& name) {
  CsvTable table;
  QStringList record;
  QString field;
  bool inQuotes = false;
  bool fieldStarted = false;
  bool recordIsComment = false;
  int line = 1;
  int recordLine = 1;
  auto endRecord = [&]() {
    if (!recordIsComment && (fieldStarted || !record.isEmpty() || !field.isEmpty())) {
      record.append(field);
      if (table.columns.isEmpty()) {
        table.columns = record;
        for (QString& c : table.columns) c = c.trimmed();
      } else {
        if (record.size() > table.columns.size())
          throw std::runtime_error(QStringLiteral("%1:%2: %3 fields, the header has %4")
                                       .arg(name)
                                       .arg(recordLine)
                                       .arg(record.size())
                                       .arg(table.columns.size())
                                       .toStdString());
        while (record.size() < table.columns.size()) record.append(QString());
        table.rows.append(record);
        table.lineNumbers.append(recordLine);
      }
    }
    record.clear();
    field.clear();
    fieldStarted = false;
    recordIsComment = false;
  };
  const int n = text.size();
  for (int i = 0; i < n; ++i) {
    const QChar ch = text[i];
    if (inQuotes) {
      if (ch == u'"') {
        if (i + 1 < n && text[i + 1] == u'"') {
          field += u'"';
          ++i;
        } else {
          inQuotes = false;
        }
      } else {
        if (ch == u'\n') ++line;
        field += ch;
      }
      continue;
    }
    if (recordIsComment) {
      if (ch == u'\n') {
        ++line;
        endRecord();
        recordLine = line;
      }
      continue;
    }
    if (ch == u'#' && record.isEmpty() && field.isEmpty() && !fieldStarted) {
      recordIsComment = true;
    } else if (ch == u'"' && field.trimmed().isEmpty()) {
      field.clear();
      inQuotes = true;
      fieldStarted = true;
    } else if (ch == u',') {
      record.append(field);
      field.clear();
      fieldStarted = true;
    } else if (ch == u'\r') {
      // part of a CR LF line end
    } else if (ch == u'\n') {
      ++line;
      endRecord();
      recordLine = line;
    } else {
      field += ch;
      fieldStarted = true;
    }
  }
  if (inQuotes)
    throw std::runtime_error(
        QStringLiteral("%1:%2: unterminated quoted field").arg(name).arg(recordLine).toStdString());
  endRecord();
  return table;
}

CsvTable readCsvFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
  QByteArray bytes = file.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  return parseCsv(QString::fromUtf8(bytes), path);
}
