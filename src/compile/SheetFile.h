#pragma once
#include "common/CsvText.h"

#include <QString>
#include <vector>

// The rows of a rain-gauge file as a spreadsheet shows them: comma-separated
// text (UTF-8, GBK or UTF-16 with its mark) or the first worksheet of an
// Excel workbook (.xlsx). Each record carries the row number the user sees,
// so that messages can name it.
namespace SheetFile {

// Reads the file at `path`; a name ending in ".xlsx" (any case) is read as a
// workbook, anything else as text. Throws NimbrelleError when the file cannot
// be read or is no workbook.
std::vector<CsvText::Record> Read(const QString& path);

// The rows of a workbook's first worksheet: numbers as plain decimals, shared
// and inline strings as text, empty cells as empty fields. Throws
// NimbrelleError naming the file when it is no workbook.
std::vector<CsvText::Record> ReadXlsx(const QString& path);

// "A" is column 1, "AB" column 28; 0 for a text that is no column name.
int ColumnNumber(const QString& letters);

}  // namespace SheetFile
