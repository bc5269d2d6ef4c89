#include "compile/ui/CompileCharts.h"

#include "common/SvgFonts.h"
#include "common/ui/ChartReset.h"
#include "formula/NumberText.h"

#include <QBuffer>
#include <QLegendMarker>
#include <QPainter>
#include <QSvgGenerator>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

namespace CompileCharts {

namespace {

QString G(double v) { return NumberText::Plain(v); }

// Distinct colours that stay apart when printed in grey.
const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                           QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                           QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf), QColor(0x7f, 0x7f, 0x7f),
                           QColor(0xbc, 0xbd, 0x22), QColor(0x39, 0x3b, 0x79)};
QColor Colour(std::size_t k) { return kColours[k % std::size(kColours)]; }

// The exceedance probabilities (%) probability paper is ruled and labelled at.
const double kPaperPercents[] = {0.1, 0.5, 1, 2, 5, 10, 20, 30, 50, 70, 80, 90, 95, 99, 99.9};

// The horizontal axis of probability paper: ruled at the usual
// percentages, placed by the normal quantile.
QCategoryAxis* PaperAxis() {
  auto* axis = new QCategoryAxis;
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  for (double percent : kPaperPercents) axis->append(G(percent), ProbabilityPaperX(percent / 100));
  axis->setRange(ProbabilityPaperX(0.0007), ProbabilityPaperX(0.9993));
  axis->setTitleText(QStringLiteral("频率 P (%)（海森概率格纸）"));
  axis->setGridLineVisible(true);
  return axis;
}

QValueAxis* ValueAxis(const QString& title, const QString& format) {
  auto* axis = new QValueAxis;
  axis->setTitleText(title);
  axis->setLabelFormat(format);
  return axis;
}

void Attach(QChart* chart, QAbstractSeries* s, QAbstractAxis* x, QAbstractAxis* y) {
  chart->addSeries(s);
  s->attachAxis(x);
  s->attachAxis(y);
}

void HideFromLegend(QChart* chart, QAbstractSeries* s) {
  for (QLegendMarker* m : chart->legend()->markers(s)) m->setVisible(false);
}

// A fitted curve across the paper, finer where it bends (the tails).
QLineSeries* Curve(const FittedDistribution& f, const QColor& colour, qreal width, Qt::PenStyle style) {
  auto* s = new QLineSeries;
  QPen pen(colour);
  pen.setWidthF(width);
  pen.setStyle(style);
  s->setPen(pen);
  const double x0 = ProbabilityPaperX(0.0007), x1 = ProbabilityPaperX(0.9993);
  for (int k = 0; k <= 160; ++k) {
    const double x = x0 + (x1 - x0) * k / 160.0;
    try {
      s->append(x, f.Quantile(ProbabilityAtPaperX(x)));
    } catch (...) {
      // A point the distribution has no value for is left out.
    }
  }
  return s;
}

QScatterSeries* Points(const DurationFrequency& d, const QColor& colour) {
  auto* s = new QScatterSeries;
  s->setMarkerSize(7);
  s->setColor(colour);
  s->setBorderColor(colour.darker(130));
  const int n = int(d.sorted.size());
  for (int m = 1; m <= n; ++m) s->append(ProbabilityPaperX(EmpiricalFrequency(m, n)), d.sorted[std::size_t(m - 1)]);
  return s;
}

}  // namespace

void DrawFrequency(QChart* chart, const CompilationResult& r, int duration) {
  ResetChart(chart);
  if (r.frequencies.empty()) {
    chart->setTitle(QStringLiteral("由i–t–P表编制，没有频率曲线"));
    return;
  }
  QCategoryAxis* x = PaperAxis();
  QValueAxis* y = ValueAxis(QStringLiteral("雨强 i (mm/min)"), QStringLiteral("%.2f"));
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  double top = 0;
  if (duration >= 0 && duration < int(r.frequencies.size())) {
    const DurationFrequency& d = r.frequencies[std::size_t(duration)];
    chart->setTitle(QStringLiteral("%1分钟 频率曲线").arg(G(d.duration)));
    auto* points = Points(d, Qt::black);
    points->setName(QStringLiteral("经验频率 m/(n+1)"));
    Attach(chart, points, x, y);
    const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine};
    for (Distribution k : kDistributions) {
      const FittedDistribution& f = d.fit(k);
      const bool chosen = k == d.chosen;
      auto* curve = Curve(f, Colour(std::size_t(k)), chosen ? 2.6 : 1.4, styles[std::size_t(k)]);
      curve->setName(DistributionName(k) + (chosen ? QStringLiteral("（采用）") : QString()));
      Attach(chart, curve, x, y);
    }
    top = d.sorted.front();
    for (Distribution k : kDistributions) top = std::max(top, d.fit(k).Quantile(0.001));
  } else {
    chart->setTitle(QStringLiteral("各历时的频率曲线（采用的分布）"));
    for (std::size_t k = 0; k < r.frequencies.size(); ++k) {
      const DurationFrequency& d = r.frequencies[k];
      auto* curve = Curve(d.chosenFit(), Colour(k), 1.8, Qt::SolidLine);
      curve->setName(QStringLiteral("%1分钟").arg(G(d.duration)));
      Attach(chart, curve, x, y);
      auto* points = Points(d, Colour(k));
      points->setMarkerSize(5);
      Attach(chart, points, x, y);
      HideFromLegend(chart, points);
      top = std::max({top, d.sorted.front(), d.chosenFit().Quantile(0.001)});
    }
  }
  y->setRange(0, top * 1.05);
  y->applyNiceNumbers();
}

void DrawIdf(QChart* chart, const CompilationResult& r, bool singles) {
  ResetChart(chart);
  const FrequencyTable& t = r.table;
  if (t.durations.empty()) return;
  const GeneralFormula& g = r.general.formula;
  chart->setTitle(QStringLiteral("i–t–P表与总公式（P=%1–%2年）").arg(G(g.pMin), G(g.pMax)));
  QValueAxis* x = ValueAxis(QStringLiteral("降雨历时 t (min)"), QStringLiteral("%g"));
  QValueAxis* y = ValueAxis(QStringLiteral("雨强 i (mm/min)"), QStringLiteral("%.2f"));
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  const double tMax = t.durations.back();
  const double tMin = std::max(1.0, t.durations.front());
  double top = 0;
  for (std::size_t p = 0; p < t.periods.size(); ++p) {
    const double P = t.periods[p];
    const QColor colour = Colour(p);
    auto* points = new QScatterSeries;
    points->setMarkerSize(7);
    points->setColor(colour);
    points->setName(QStringLiteral("P=%1年").arg(G(P)));
    for (std::size_t d = 0; d < t.durations.size(); ++d) {
      points->append(t.durations[d], t.at(p, d));
      top = std::max(top, t.at(p, d));
    }
    Attach(chart, points, x, y);
    const bool inRange = P >= g.pMin - 1e-9 && P <= g.pMax + 1e-9;
    if (inRange) {
      auto* curve = new QLineSeries;
      QPen pen(colour);
      pen.setWidthF(2);
      curve->setPen(pen);
      for (int k = 0; k <= 200; ++k) {
        const double minutes = tMin + (tMax - tMin) * k / 200.0;
        curve->append(minutes, g.Intensity(P, minutes));
      }
      Attach(chart, curve, x, y);
      HideFromLegend(chart, curve);
    }
    if (singles && p < r.singles.size()) {
      auto* curve = new QLineSeries;
      QPen pen(colour);
      pen.setWidthF(1.2);
      pen.setStyle(Qt::DashLine);
      curve->setPen(pen);
      for (int k = 0; k <= 200; ++k) {
        const double minutes = tMin + (tMax - tMin) * k / 200.0;
        curve->append(minutes, r.singles[p].Intensity(minutes));
      }
      Attach(chart, curve, x, y);
      HideFromLegend(chart, curve);
    }
  }
  x->setRange(0, tMax);
  x->setTickType(QValueAxis::TicksDynamic);
  x->setTickAnchor(0);
  double step = 30;
  for (double candidate : {10.0, 15.0, 20.0, 30.0, 60.0, 120.0, 180.0, 360.0})
    if (tMax / candidate <= 7) {
      step = candidate;
      break;
    }
  x->setTickInterval(step);
  y->setRange(0, top * 1.05);
  y->applyNiceNumbers();
}

QByteArray Png(QChartView* view) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  if (!view->grab().save(&buffer, "PNG")) return QByteArray();
  return buffer.data();
}

QByteArray Svg(QChartView* view) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(view->size());
  svg.setViewBox(QRect(QPoint(0, 0), view->size()));
  svg.setTitle(view->chart()->title());
  QPainter painter;
  if (!painter.begin(&svg)) return QByteArray();
  view->render(&painter);
  painter.end();
  return WithChineseFontFamilies(buffer.data());
}

}  // namespace CompileCharts
