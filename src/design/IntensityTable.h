#pragma once
#include "design/IntensityEngine.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

// The usual return periods (years) and durations (minutes) of a table.
std::vector<double> DefaultReturnPeriods();
std::vector<double> DefaultDurations();
// Reads a comma-separated list of positive numbers ("1,2,3.5"); throws
// NimbrelleError naming `what` when an item is not such a number.
std::vector<double> ParseNumberList(const QString& text, const QString& what);
QString NumberListText(const std::vector<double>& values);

// The intensity table (暴雨强度查算表) of one city: a cell per (P, t).
struct IntensityTable {
  QString province;
  QString city;
  QString method;          // what the city is calculated with
  bool automatic = false;  // the formula is chosen per cell
  QDate date;
  std::vector<double> periods;    // P, years
  std::vector<double> durations;  // t, minutes
  // cells[iP * durations.size() + it]
  std::vector<IntensityPoint> cells;

  struct FormulaUse {
    QString title;
    QString formula;
    QString source;
  };
  std::vector<FormulaUse> formulasUsed;  // in order of first use

  const IntensityPoint& cell(std::size_t iP, std::size_t it) const { return cells[iP * durations.size() + it]; }
  // One line per empty cell: "P=2年，t=200分钟：没有对应的公式".
  QStringList notes() const;
  // Header lines naming the city, the formulas, their sources and the date.
  QStringList headerLines() const;

  // "P,t,q,i,H", one row per (P, t): q rounded as the report, i in mm/min,
  // H in mm; cells without a value have empty numbers.
  QString RowsCsv() const;
  // The whole table for spreadsheets: header lines, the q, i and H grids
  // (t down, P across) and the notes. Without the byte-order mark.
  QString GridCsv() const;
  // The same as an Excel workbook. Throws NimbrelleError when it cannot be saved.
  void SaveXlsx(const QString& path) const;
};

IntensityTable BuildIntensityTable(IntensityEngine& engine, const std::vector<double>& periods,
                                   const std::vector<double>& durations, const QDate& date = QDate::currentDate());

// The three numbers of a cell in the forms of the table.
QString QText(const IntensityPoint& p);            // L/(s·ha), 3 decimals as the report rounds
QString IText(const IntensityPoint& p);            // mm/min, 4 decimals
QString HText(const IntensityPoint& p, double t);  // mm, 2 decimals
// The first word of the formula caption ("公式二", "插值法公式", "直接查表").
QString ShortFormulaTitle(const IntensityPoint& p);
