#pragma once
#include "design/DesignStorm.h"
#include "design/IntensityEngine.h"

#include <QWidget>
#include <memory>

class QChart;
class QChartView;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// FormDesignStorm: the Chicago design storm of the city chosen in the main
// window (Keifer–Chu integrated, or alternating blocks), drawn as a bar chart
// of intensities, exported as CSV or as SWMM 5 [RAINGAGES] and [TIMESERIES]
// sections.
class TFormDesignStorm : public QWidget {
  Q_OBJECT
 public:
  explicit TFormDesignStorm(QWidget* parent = nullptr);
  ~TFormDesignStorm() override;

  // `period` is the return period entered in the main window, when valid
  // (else the window keeps its own). The window opens whatever the entries:
  // a storm that cannot be built is explained in its status line.
  void LoadCity(std::unique_ptr<IntensityEngine> engine, double period);
  // Whether the window shows this choice of the main window.
  bool showsChoice(const QString& province, const QString& city, int formulaIndex) const;
  // Builds the storm for the entries; false when they are not valid or the
  // formula has no value for a duration, the reason then in LabelSummary.
  bool ButtonBuildClick();
  bool ExportCsv(const QString& path);
  bool ExportSwmm(const QString& path);
  // The SWMM text of the current storm: [RAINGAGES] and [TIMESERIES].
  QString SwmmText() const;

  const DesignStorm& storm() const { return storm_; }
  bool hasStorm() const { return !storm_.blocks.empty(); }

  QLineEdit* EditPeriod = nullptr;
  QSpinBox* SpinDuration = nullptr;
  QComboBox* ComboStep = nullptr;
  QDoubleSpinBox* SpinRatio = nullptr;
  QComboBox* ComboMethod = nullptr;  // item data: StormMethod
  QPushButton* ButtonOfficialRatio = nullptr;
  QLabel* LabelOfficialRatio = nullptr;
  QLineEdit* EditSeriesName = nullptr;
  QLineEdit* EditGaugeName = nullptr;
  QPushButton* ButtonBuild = nullptr;
  QPushButton* ButtonCsv = nullptr;
  QPushButton* ButtonSwmm = nullptr;
  QPushButton* ButtonCopySwmm = nullptr;
  QLabel* LabelCity = nullptr;
  QLabel* LabelSummary = nullptr;  // the status line
  QChartView* ChartView = nullptr;
  QTableWidget* GridBlocks = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void drawStorm();
  // The chart's title on one line, or on two when one is too wide.
  void fitTitle();
  // The published r for the duration in the box, and the line that names it.
  void showOfficialRatio();

  std::unique_ptr<IntensityEngine> engine_;
  PeakRatio official_;
  DesignStorm storm_;
  QChart* chart_ = nullptr;
  QStringList titleLines_;
};
