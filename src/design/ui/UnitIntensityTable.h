#pragma once
#include "design/IntensityEngine.h"
#include "design/IntensityTable.h"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

// FormIntensityTable: the intensity table (暴雨强度查算表) of the city chosen
// in the main window: q, i and H for each return period and duration, with
// the formulas used and their sources; exported as CSV or Excel workbook.
class TFormIntensityTable : public QWidget {
  Q_OBJECT
 public:
  explicit TFormIntensityTable(QWidget* parent = nullptr);
  ~TFormIntensityTable() override;

  void LoadCity(std::unique_ptr<IntensityEngine> engine);
  // Recalculates for the lists entered; false (after an error box) when a
  // list is not valid.
  bool ButtonCalculateClick();
  bool ExportCsv(const QString& path);
  bool ExportXlsx(const QString& path);

  const IntensityTable& table() const { return table_; }

  QLineEdit* EditPeriods = nullptr;
  QLineEdit* EditDurations = nullptr;
  QPushButton* ButtonCalculate = nullptr;
  QPushButton* ButtonCsv = nullptr;
  QPushButton* ButtonXlsx = nullptr;
  QLabel* LabelHeader = nullptr;
  QTabWidget* Tabs = nullptr;
  QTableWidget* GridQ = nullptr;
  QTableWidget* GridI = nullptr;
  QTableWidget* GridH = nullptr;
  QTableWidget* GridFormula = nullptr;  // which formula each cell used (automatic cities)
  QPlainTextEdit* MemoNotes = nullptr;

 private:
  void fillGrids();

  std::unique_ptr<IntensityEngine> engine_;
  IntensityTable table_;
};
