#pragma once
#include "design/BatchCalc.h"
#include "session/AppStart.h"

#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

// FormBatchCalc: calculates every row of a CSV file (province, city, formula,
// P, t, k, F, ψ) as the main window would, with a progress bar, and saves the
// results beside the inputs.
class TFormBatchCalc : public QWidget {
  Q_OBJECT
 public:
  // `paths`: the main window's working database and custom formula file; the
  // batch opens its own connection, so the main window is not disturbed.
  explicit TFormBatchCalc(const AppPaths& paths, QWidget* parent = nullptr);
  ~TFormBatchCalc() override;

  // Runs the input file into the output file. False (after an error box)
  // when the input cannot be read or the output cannot be written.
  bool Run(const QString& inputPath, const QString& outputPath);
  const std::vector<BatchRow>& rows() const { return rows_; }

  QLineEdit* EditInput = nullptr;
  QLineEdit* EditOutput = nullptr;
  QPushButton* ButtonBrowseInput = nullptr;
  QPushButton* ButtonBrowseOutput = nullptr;
  QPushButton* ButtonRun = nullptr;
  QPushButton* ButtonStop = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QLabel* LabelSummary = nullptr;
  QTableWidget* GridResults = nullptr;

 private:
  void showRows();

  AppPaths paths_;
  std::vector<BatchRow> rows_;
  bool running_ = false;
  bool stopRequested_ = false;
};
