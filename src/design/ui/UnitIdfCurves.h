#pragma once
#include "design/IdfCurves.h"
#include "design/IntensityEngine.h"

#include <QWidget>
#include <memory>
#include <vector>

class QCheckBox;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// FormIdfCurves: intensity–duration curves of the city chosen in the main
// window, one curve per return period. For a city calculated automatically
// each point uses the formula the calculation picks there, and the points
// where the formula changes are marked.
class TFormIdfCurves : public QWidget {
  Q_OBJECT
 public:
  explicit TFormIdfCurves(QWidget* parent = nullptr);
  ~TFormIdfCurves() override;

  // Shows the curves of the engine's city.
  void LoadCity(std::unique_ptr<IntensityEngine> engine);
  // Draws the curves for the return periods, range and axes entered; false
  // (after an error box) when an entry is not valid.
  bool ButtonDrawClick();
  bool ExportPng(const QString& path);
  bool ExportSvg(const QString& path);

  const std::vector<IdfCurve>& curves() const { return curves_; }
  // The values of every curve at duration t, as the status line shows them
  // when the mouse is over the chart.
  QString ReadingAt(double t);
  QChart* chart() const { return chart_; }

  QLineEdit* EditPeriods = nullptr;
  QLineEdit* EditFrom = nullptr;
  QLineEdit* EditTo = nullptr;
  QComboBox* ComboQuantity = nullptr;  // 0: q in L/(s·ha), 1: i in mm/min
  QCheckBox* CheckLogAxes = nullptr;
  QPushButton* ButtonDraw = nullptr;
  QPushButton* ButtonPng = nullptr;
  QPushButton* ButtonSvg = nullptr;
  QLabel* LabelCity = nullptr;
  QLabel* LabelHover = nullptr;
  QChartView* ChartView = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showHover(double period, const QPointF& point);
  void buildChart();

  std::unique_ptr<IntensityEngine> engine_;
  std::vector<IdfCurve> curves_;
  QChart* chart_ = nullptr;
};
