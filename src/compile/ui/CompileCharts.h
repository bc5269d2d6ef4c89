#pragma once
#include "compile/FormulaCompilation.h"

#include <QByteArray>

class QChart;
class QChartView;

// The charts of the compilation window, drawn from a compilation's result.
namespace CompileCharts {

// The frequency curves of one duration (index into r.frequencies) on
// probability paper: the sample's empirical points and the three fitted
// distributions, the chosen one drawn heavier. `duration` −1 draws the
// chosen curve and the points of every duration.
void DrawFrequency(QChart* chart, const CompilationResult& r, int duration);

// The i–t–P table's points and the curves of the general formula over them
// (with `singles`, the single-period formulas' curves dashed as well).
void DrawIdf(QChart* chart, const CompilationResult& r, bool singles);

// The view as PNG bytes, or as SVG whose texts name Chinese font families.
QByteArray Png(QChartView* view);
QByteArray Svg(QChartView* view);

}  // namespace CompileCharts
