#pragma once
#include <QString>
#include <QStringList>
#include <vector>

// An Excel workbook (libxlsxwriter) of one or more worksheets. Cells are
// collected first and the file is written whole by save(), through a
// temporary file, so a failed save leaves an existing file as it was.
class XlsxWriter {
 public:
  enum Style { Normal, Bold, Title, Header };

  // The workbook's first worksheet.
  explicit XlsxWriter(QString sheetName);
  // Starts another worksheet; the cells and widths that follow go there.
  void addSheet(const QString& sheetName);

  void writeText(int row, int col, const QString& text, Style style = Normal);
  // decimals < 0: the general number format.
  void writeNumber(int row, int col, double value, int decimals = -1, Style style = Normal);
  void setColumnWidth(int col, double width);

  // Throws NimbrelleError when the workbook cannot be written.
  void save(const QString& path) const;

 private:
  struct Cell {
    int sheet;
    int row;
    int col;
    bool number;
    QString text;
    double value;
    int decimals;
    Style style;
  };
  QStringList sheetNames_;
  std::vector<Cell> cells_;
  struct Width {
    int sheet;
    int col;
    double width;
  };
  std::vector<Width> widths_;
};
