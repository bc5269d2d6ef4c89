#include "common/ui/ChartReset.h"

#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>

void ResetChart(QChart* chart) {
  chart->removeAllSeries();
  for (QAbstractAxis* axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
}
