#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// Reads the text tables under data/: UTF-8, comma separated, fields quoted
// with double quotes where they hold commas, quotes or line breaks. A record
// that starts with '#' is a comment. The first record names the columns.
struct CsvTable {
  QStringList columns;
  QList<QStringList> rows;
  QList<int> lineNumbers;  // source line of each row, for messages

  int column(const QString& name) const { return columns.indexOf(name); }
};

// Throws std::runtime_error with the file name and line on a malformed file.
CsvTable readCsvFile(const QString& path);
CsvTable parseCsv(const QString& text, const QString& nameForMessages);
