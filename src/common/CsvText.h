#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// Comma-separated text as spreadsheets write and read it.
namespace CsvText {
// One field, quoted when it holds a comma, a quote or a line break.
QString Field(const QString& text);
// A field whose text came from outside: a text that a spreadsheet would run as
// a formula (starting with =, +, - or @ and not a number) gets a leading
// apostrophe, so that opening the file never runs it.
QString SafeField(const QString& text);
QString Line(const QStringList& fields);
// One record and the line (from 1) on which it begins.
struct Record {
  int line = 0;
  QStringList fields;
};
// Splits text into records of fields (quoted fields may hold commas, quotes
// and line breaks). Blank lines are skipped. A quote that is never closed
// throws NimbrelleError naming the line where its field began: taking the
// rest of the file as one field would hide every row after it.
std::vector<Record> ParseRecords(const QString& text);
std::vector<QStringList> Parse(const QString& text);
// Decodes a file's bytes: UTF-16 or UTF-8 with a byte-order mark, UTF-8
// without one, or GBK/GB18030 when the bytes are not UTF-8.
QString Decode(const QByteArray& bytes);
// UTF-8 with a byte-order mark, so that spreadsheets read Chinese headers.
QByteArray EncodeWithBom(const QString& text);
}  // namespace CsvText
