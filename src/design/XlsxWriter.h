#pragma once
#include <QString>
#include <vector>

// One worksheet written as an Excel workbook (libxlsxwriter). Cells are
// collected first and the file is written whole by save(), through a
// temporary file, so a failed save leaves an existing file as it was.
class XlsxWriter {
 public:
  enum Style { Normal, Bold, Title, Header };

  explicit XlsxWriter(QString sheetName);

  void writeText(int row, int col, const QString& text, Style style = Normal);
  // decimals < 0: the general number format.
  void writeNumber(int row, int col, double value, int decimals = -1, Style style = Normal);
  void setColumnWidth(int col, double width);

  // Throws NimbrelleError when the workbook cannot be written.
  void save(const QString& path) const;

 private:
  struct Cell {
    int row;
    int col;
    bool number;
    QString text;
    double value;
    int decimals;
    Style style;
  };
  QString sheetName_;
  std::vector<Cell> cells_;
  std::vector<std::pair<int, double>> widths_;
};
