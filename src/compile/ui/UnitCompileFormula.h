#pragma once
#include "compile/FormulaCompilation.h"
#include "formula/FormulaObject.h"

#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;

// FormCompileFormula (工具 → 公式编制…): compiles a storm intensity formula
// from a rain gauge's annual maxima or from an i–t–P table, and shows every
// step: the sample, the frequency curves of each duration on probability
// paper, the table, the fitted curves over its points, the coefficients and
// the accuracy test. The numbers are the core's (CompileFile); the window
// only shows them, exports them and hands the formula on.
class TFormCompileFormula : public QWidget {
  Q_OBJECT
 public:
  explicit TFormCompileFormula(QWidget* parent = nullptr);
  ~TFormCompileFormula() override;

  // Compiles the file with the options chosen; false (after an error box)
  // when it cannot be read or compiled, the previous result then cleared.
  bool LoadFile(const QString& path);
  bool ButtonCompileClick();
  // The chosen file, asked for with the open dialog (tests replace it).
  std::function<QString()> AskOpenPath;
  void ButtonOpenClick();

  bool ExportXlsx(const QString& path);
  // The chart of the page shown (the frequency curves, else the fitted curves).
  bool ExportPng(const QString& path);
  bool ExportSvg(const QString& path);

  // "加入自定义公式": the general formula as a record (q, style one, lg),
  // its source the compilation's provenance and its title the name entered.
  // The main window opens the add dialog with it.
  std::function<void(const TFormulaObject& formula)> OnAddFormula;
  void ButtonAddFormulaClick();

  const CompilationResult* result() const { return result_ ? &*result_ : nullptr; }
  QChart* frequencyChart() const { return frequencyChart_; }
  QChart* idfChart() const { return idfChart_; }

  QLineEdit* EditFile = nullptr;
  QPushButton* ButtonOpen = nullptr;
  QComboBox* ComboSource = nullptr;        // 0 sample, 1 i–t–P table
  QComboBox* ComboUnit = nullptr;          // 0 as the file says, 1 mm, 2 mm/min
  QComboBox* ComboDistribution = nullptr;  // 0 best, 1 P-III, 2 Gumbel, 3 exponential
  QLineEdit* EditCsRatio = nullptr;        // empty: Cs free
  QComboBox* ComboRange = nullptr;         // editable: "2-20", "2-100"
  QCheckBox* CheckOneYear = nullptr;
  QPushButton* ButtonCompile = nullptr;
  QTabWidget* PageControl = nullptr;
  QTableWidget* GridSample = nullptr;
  QLabel* LabelBasis = nullptr;
  QListWidget* ListDurations = nullptr;
  QChartView* FrequencyChartView = nullptr;
  QTableWidget* GridFits = nullptr;
  QTableWidget* GridTable = nullptr;
  QChartView* IdfChartView = nullptr;
  QCheckBox* CheckSingles = nullptr;
  QLabel* LabelFormula = nullptr;
  QTableWidget* GridAccuracy = nullptr;
  QLabel* LabelVerdict = nullptr;
  QTableWidget* GridSingles = nullptr;
  QLineEdit* EditTitle = nullptr;
  QPushButton* ButtonAddFormula = nullptr;
  QPushButton* ButtonXlsx = nullptr;
  QPushButton* ButtonPng = nullptr;
  QPushButton* ButtonSvg = nullptr;

 private:
  QWidget* buildSamplePage();
  QWidget* buildFrequencyPage();
  QWidget* buildTablePage();
  QWidget* buildFormulaPage();
  // The options as entered; false (after an error box) when one is not valid.
  bool readOptions(CompileOptions& options, bool& asTable);
  void showResult();
  void clearResult();
  void ListDurationsChange();
  void showFits(int duration);
  QChartView* currentChartView() const;
  QString suggestedName(const QString& what, const QString& suffix) const;

  std::optional<CompilationResult> result_;
  QChart* frequencyChart_ = nullptr;
  QChart* idfChart_ = nullptr;
};
