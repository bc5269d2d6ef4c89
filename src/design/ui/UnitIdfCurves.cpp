/*
 * Plots rainfall intensity against duration, one colour per return period, and exports the picture
 * as PNG or SVG. LoadCity takes over an engine and draws at once; later redraws come from the
 * button, the Enter key or a changed option, and they run through ButtonDrawClick. That method
 * samples the curves into curves_, and buildChart turns them into axes and series. The values
 * shown under the mouse are not read from the sampled points: showHover and ReadingAt ask the
 * engine again. Until LoadCity has run, engine_ is null and drawing and reading do nothing.
 */
#include "design/ui/UnitIdfCurves.h"

#include "base/NimbrelleError.h"
#include "calc/CalcText.h"
#include "common/SvgFonts.h"
#include "common/ui/ChartReset.h"
#include "common/ui/DesignUi.h"
#include "design/IntensityTable.h"
#include "formula/NumberText.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSvgGenerator>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <cmath>

using CalcText::G;

namespace {
// Distinct colours that stay apart when printed in grey.
const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                           QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                           QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf), QColor(0x7f, 0x7f, 0x7f),
                           QColor(0xbc, 0xbd, 0x22)};
constexpr int kSamples = 600;

// A log axis labels only the powers of ten: where the range holds fewer than
// two of them, widen it to the next whole decade so that the axis can be read.
void WidenToTwoPowersOfTen(double& lo, double& hi) {
  // The logarithms need a positive lower bound. The negated tests also turn away NaN, and such a
  // range is left as it is.
  if (!(lo > 0) || !(hi > lo)) return;
  // Last power of ten inside the range minus the first, so 1 means two labels. For 5 to 180 it is
  // 2 - 1 = 1 and nothing is widened. The 1e-9 lets a bound that misses a power by rounding still
  // count as on it.
  const auto powers = [&] { return std::floor(std::log10(hi) + 1e-9) - std::ceil(std::log10(lo) - 1e-9); };
  // Just past the power, so that rounding in the axis cannot drop its label.
  if (powers() < 1) lo = std::pow(10.0, std::floor(std::log10(lo) + 1e-9)) * (1 - 1e-9);
  // The upper end moves only if lowering the lower one was not enough. For 20 to 90, lo drops to
  // just under 10, the count is then 1 - 1 = 0, and hi rises to just over 100.
  if (powers() < 1) hi = std::pow(10.0, std::ceil(std::log10(hi) - 1e-9)) * (1 + 1e-9);
}
}  // namespace

// Qt::Window keeps this a separate window even when it has a parent. The signals are connected
// last, so that filling the controls cannot start a draw while the chart does not exist yet.
TFormIdfCurves::TFormIdfCurves(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormIdfCurves"));
  setWindowTitle(QStringLiteral("强度-历时曲线"));
  resize(900, 640);

  auto* controls = new QGridLayout;
  EditPeriods = new QLineEdit(NumberListText(DefaultReturnPeriods()));
  EditPeriods->setObjectName(QStringLiteral("EditPeriods"));
  EditPeriods->setToolTip(QStringLiteral("重现期列表，用逗号分隔"));
  EditFrom = new QLineEdit(QStringLiteral("5"));
  EditFrom->setObjectName(QStringLiteral("EditFrom"));
  EditTo = new QLineEdit(QStringLiteral("180"));
  EditTo->setObjectName(QStringLiteral("EditTo"));
  for (QLineEdit* e : {EditFrom, EditTo}) e->setMaximumWidth(70);
  ComboQuantity = new QComboBox;
  ComboQuantity->setObjectName(QStringLiteral("ComboQuantity"));
  // The order matters: buildChart and ReadingAt take index 1 as i and the other as q.
  ComboQuantity->addItems({QStringLiteral("暴雨强度 q (L/(s·ha))"), QStringLiteral("降雨强度 i (mm/min)")});
  CheckLogAxes = new QCheckBox(QStringLiteral("对数坐标"));
  CheckLogAxes->setObjectName(QStringLiteral("CheckLogAxes"));
  ButtonDraw = new QPushButton(QStringLiteral("绘制"));
  ButtonDraw->setObjectName(QStringLiteral("ButtonDraw"));
  ButtonDraw->setDefault(true);
  ButtonPng = new QPushButton(QStringLiteral("导出PNG..."));
  ButtonPng->setObjectName(QStringLiteral("ButtonPng"));
  ButtonSvg = new QPushButton(QStringLiteral("导出SVG..."));
  ButtonSvg->setObjectName(QStringLiteral("ButtonSvg"));

  controls->addWidget(new QLabel(QStringLiteral("重现期P(年)：")), 0, 0);
  controls->addWidget(EditPeriods, 0, 1, 1, 3);
  controls->addWidget(new QLabel(QStringLiteral("纵轴：")), 0, 4);
  controls->addWidget(ComboQuantity, 0, 5);
  controls->addWidget(ButtonDraw, 0, 6);
  controls->addWidget(new QLabel(QStringLiteral("历时t(分钟)：")), 1, 0);
  auto* range = new QHBoxLayout;
  range->addWidget(EditFrom);
  range->addWidget(new QLabel(QStringLiteral("至")));
  range->addWidget(EditTo);
  range->addStretch();
  controls->addLayout(range, 1, 1);
  controls->addWidget(CheckLogAxes, 1, 2);
  auto* exports = new QHBoxLayout;
  exports->addStretch();
  exports->addWidget(ButtonPng);
  exports->addWidget(ButtonSvg);
  controls->addLayout(exports, 1, 3, 1, 4);
  controls->setColumnStretch(3, 1);

  LabelCity = new QLabel;
  LabelCity->setObjectName(QStringLiteral("LabelCity"));
  LabelCity->setWordWrap(true);
  LabelCity->setTextInteractionFlags(Qt::TextSelectableByMouse);
  chart_ = new QChart;
  chart_->legend()->setAlignment(Qt::AlignRight);
  chart_->setMargins(QMargins(6, 6, 6, 6));
  // The view takes ownership of the chart; chart_ is only a second pointer to it.
  ChartView = new QChartView(chart_);
  ChartView->setObjectName(QStringLiteral("ChartView"));
  ChartView->setRenderHint(QPainter::Antialiasing);
  // Without tracking, Qt reports mouse moves only while a button is held. The moves over the chart
  // arrive at the viewport, so that is also where the event filter sits.
  ChartView->setMouseTracking(true);
  ChartView->viewport()->setMouseTracking(true);
  ChartView->viewport()->installEventFilter(this);
  LabelHover = new QLabel(QStringLiteral("将鼠标移到曲线上可查看数值"));
  LabelHover->setObjectName(QStringLiteral("LabelHover"));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(controls);
  layout->addWidget(LabelCity);
  layout->addWidget(ChartView, 1);
  layout->addWidget(LabelHover);

  connect(ButtonDraw, &QPushButton::clicked, this, [this] { ButtonDrawClick(); });
  // A change of quantity goes through the full ButtonDrawClick, so the entries are read and
  // checked again and edits not yet drawn take effect as well.
  connect(ComboQuantity, &QComboBox::currentIndexChanged, this, [this] { ButtonDrawClick(); });
  connect(CheckLogAxes, &QCheckBox::toggled, this, [this] { ButtonDrawClick(); });
  for (QLineEdit* e : {EditPeriods, EditFrom, EditTo})
    connect(e, &QLineEdit::returnPressed, this, [this] { ButtonDrawClick(); });
  // Looks at engine_ when it is called, not when it is connected, so an export after a later
  // LoadCity gets the new names. No value means that no city is loaded.
  const auto city = [this]() -> std::optional<DesignUi::ShownCity> {
    if (!(engine_)) return std::nullopt;
    return DesignUi::ShownCity{engine_->province(), engine_->city()};
  };
  DesignUi::ConnectExport(ButtonPng, {"导出PNG图片", "强度-历时曲线", ".png", "PNG图片 (*.png)"}, city,
                          [this](const QString& path) { return ExportPng(path); });
  DesignUi::ConnectExport(ButtonSvg, {"导出SVG图片", "强度-历时曲线", ".svg", "SVG图片 (*.svg)"}, city,
                          [this](const QString& path) { return ExportSvg(path); });
}

TFormIdfCurves::~TFormIdfCurves() = default;

// The engine must not be null: it is used right after the move. The entries for periods, range and
// axes are kept from the city shown before.
void TFormIdfCurves::LoadCity(std::unique_ptr<IntensityEngine> engine) {
  engine_ = std::move(engine);
  setWindowTitle(QStringLiteral("强度-历时曲线 - %1-%2").arg(engine_->province(), engine_->city()));
  QString text =
      QStringLiteral("城市：%1-%2    计算方法：%3").arg(engine_->province(), engine_->city(), engine_->methodText());
  // With one fixed formula its source can be named, if there is one. An automatic city has no
  // single formula, so the text explains the dots at the switches instead.
  if (!engine_->automatic()) {
    const TFormulaObject& f = engine_->formulaAt(engine_->formulaIndex());
    if (!CalcText::IsBlank(f.A_source)) text += QStringLiteral("\n出处：") + f.A_source;
  } else {
    text += QStringLiteral("（曲线上的圆点为公式切换处）");
  }
  LabelCity->setText(text);
  ButtonDrawClick();
}

// Works on local values and replaces curves_ only when every period has been sampled. After a bad
// entry or a failed sample the earlier curves and chart therefore stay, and they still match each
// other.
bool TFormIdfCurves::ButtonDrawClick() {
  if (!engine_) return false;
  std::vector<double> periods;
  double from = 0, to = 0;
  try {
    periods = ParseNumberList(EditPeriods->text(), QStringLiteral("重现期"));
    // Ten is also the number of entries in kColours, so no two periods share a colour.
    if (periods.size() > 10) throw NimbrelleError(QStringLiteral("最多同时绘制10条曲线"));
    if (!NumberText::ParseDecimal(EditFrom->text().trimmed(), from) ||
        !NumberText::ParseDecimal(EditTo->text().trimmed(), to))
      throw NimbrelleError(QStringLiteral("历时范围必须是数值"));
    std::vector<IdfCurve> curves;
    // The choice of axes is passed to the sampling too, which is why switching to log axes needs
    // new curves and not just new axes.
    for (double p : periods)
      curves.push_back(SampleIdfCurve(*engine_, p, from, to, kSamples, CheckLogAxes->isChecked()));
    curves_ = std::move(curves);
  } catch (const NimbrelleError& e) {
    DesignUi::ShowError(this, e.message());
    return false;
  }
  buildChart();
  return true;
}

// Rebuilds the chart from curves_ and from the range in the edit boxes. Call it only after
// ButtonDrawClick has checked these; it uses engine_ and ignores the results of parsing. The axes
// and series added here belong to the chart.
void TFormIdfCurves::buildChart() {
  ResetChart(chart_);
  const bool inMm = ComboQuantity->currentIndex() == 1;
  const bool logAxes = CheckLogAxes->isChecked();
  // 1 mm/min over a hectare is 10000 L in 60 s, or 166.67 L/(s·ha), so i = 0.006 q. For example, q
  // = 200 gives i = 1.2 mm/min.
  const double scale = inMm ? 0.006 : 1.0;
  chart_->setTitle(QStringLiteral("%1-%2 暴雨强度-历时曲线").arg(engine_->province(), engine_->city()));

  QAbstractAxis* xAxis = nullptr;
  QAbstractAxis* yAxis = nullptr;
  if (logAxes) {
    auto* x = new QLogValueAxis;
    x->setLabelFormat(QStringLiteral("%g"));
    // Eight minor ticks, for the multiples 2 to 9 between one power of ten and the next.
    x->setMinorTickCount(8);
    auto* y = new QLogValueAxis;
    y->setLabelFormat(QStringLiteral("%g"));
    y->setMinorTickCount(8);
    xAxis = x;
    yAxis = y;
  } else {
    auto* x = new QValueAxis;
    x->setLabelFormat(QStringLiteral("%g"));
    auto* y = new QValueAxis;
    y->setLabelFormat(inMm ? QStringLiteral("%.2f") : QStringLiteral("%.0f"));
    xAxis = x;
    yAxis = y;
  }
  xAxis->setTitleText(QStringLiteral("降雨历时 t (min)"));
  yAxis->setTitleText(inMm ? QStringLiteral("降雨强度 i (mm/min)") : QStringLiteral("暴雨强度 q (L/(s·ha))"));
  chart_->addAxis(xAxis, Qt::AlignBottom);
  chart_->addAxis(yAxis, Qt::AlignLeft);

  double from = 0, to = 0;
  NumberText::ParseDecimal(EditFrom->text().trimmed(), from);
  NumberText::ParseDecimal(EditTo->text().trimmed(), to);
  // Start values that the first point replaces. If there are no points yMax stays 0, which is
  // tested before the vertical range is set.
  double yMin = 1e300, yMax = 0;
  // One series collects the switch points of all curves, so that the legend has a single entry for
  // them.
  auto* switches = new QScatterSeries;
  switches->setName(QStringLiteral("公式切换"));
  switches->setMarkerSize(7);
  switches->setColor(Qt::black);
  QStringList notes;
  for (std::size_t c = 0; c < curves_.size(); ++c) {
    const IdfCurve& curve = curves_[c];
    const QColor colour = kColours[c % std::size(kColours)];
    bool first = true;
    // Each segment becomes a line series of its own, with the colour and name of its curve, so no
    // line is drawn from the end of one segment to the start of the next.
    for (const auto& segment : curve.segments) {
      auto* series = new QLineSeries;
      series->setName(QStringLiteral("P=%1年").arg(G(curve.period)));
      QPen pen(colour);
      pen.setWidthF(2.0);
      series->setPen(pen);
      QList<QPointF> points;
      points.reserve(qsizetype(segment.size()));
      for (const auto& p : segment) {
        points.append(QPointF(p.t, p.q * scale));
        yMin = std::min(yMin, p.q * scale);
        yMax = std::max(yMax, p.q * scale);
      }
      series->replace(points);
      // The series must be in the chart before it can be attached to an axis, and its legend
      // marker exists only from here on.
      chart_->addSeries(series);
      series->attachAxis(xAxis);
      series->attachAxis(yAxis);
      // The handler keeps its own copy of the period, because curve refers into curves_, which the
      // next draw replaces.
      const double period = curve.period;
      connect(series, &QLineSeries::hovered, this, [this, period](const QPointF& point, bool state) {
        if (state) showHover(period, point);
      });
      // Only the first segment keeps its legend marker; a curve of three segments would otherwise
      // be listed three times.
      if (!first)
        for (QLegendMarker* m : chart_->legend()->markers(series)) m->setVisible(false);
      first = false;
    }
    for (const auto& s : curve.switches) switches->append(s.t, s.q * scale);
    notes += curve.notes;
  }
  if (switches->count() > 0) {
    chart_->addSeries(switches);
    switches->attachAxis(xAxis);
    switches->attachAxis(yAxis);
  } else {
    // Never added to the chart, so nothing else owns it. Adding it empty would put an entry
    // without points in the legend.
    delete switches;
  }
  if (logAxes) {
    double left = from, right = to;
    WidenToTwoPowersOfTen(left, right);
    xAxis->setRange(left, right);
  } else {
    // Durations read best on whole steps from zero: 0, 30, 60 … 180.
    auto* x = static_cast<QValueAxis*>(xAxis);
    // Starts at zero when the lower bound is at most a tenth of the upper: 5 to 180 is drawn from
    // 0, while 30 to 180 starts at 30.
    const double left = from <= 0.1 * to ? 0 : from;
    x->setRange(left, to);
    double step = 1;
    // Takes the smallest step that gives at most 12 intervals. For 0 to 180, a step of 10 gives 18
    // and 15 gives 12, so 15 is used.
    for (double candidate : {1.0, 2.0, 5.0, 10.0, 15.0, 20.0, 30.0, 60.0, 120.0, 180.0, 360.0, 720.0, 1440.0})
      if ((to - left) / candidate <= 12) {
        step = candidate;
        break;
      }
    // Dynamic ticks anchored at 0 fall on multiples of the step even when the axis starts
    // elsewhere: from 25 with step 15 the first is at 30.
    x->setTickType(QValueAxis::TicksDynamic);
    x->setTickAnchor(0);
    x->setTickInterval(step);
  }
  if (yMax > 0) {
    if (logAxes) {
      // A log axis cannot start at zero, so it gets a margin below the smallest value as well as
      // above the largest.
      double low = yMin * 0.9, high = yMax * 1.1;
      WidenToTwoPowersOfTen(low, high);
      yAxis->setRange(low, high);
    } else {
      yAxis->setRange(0, yMax * 1.05);
      // Rounds the range that was just set, so it has to come after setRange.
      static_cast<QValueAxis*>(yAxis)->applyNiceNumbers();
    }
  }
  // Shows at most three notes, and only until the next reading under the mouse replaces them.
  LabelHover->setText(notes.isEmpty() ? QStringLiteral("将鼠标移到曲线上可查看数值")
                                      : notes.mid(0, 3).join(QStringLiteral("；")) + QStringLiteral("。"));
}

// Uses only the horizontal place of the point, rounded to 0.1 minute (12.34 becomes 12.3), and
// evaluates the formula there. The text thus agrees with the duration it names and gives q, i and
// H whichever quantity is plotted.
void TFormIdfCurves::showHover(double period, const QPointF& point) {
  if (!engine_ || point.x() <= 0) return;
  const double t = std::round(point.x() * 10) / 10;
  const IntensityPoint p = engine_->Evaluate(period, t);
  if (!p.ok) return;
  const QString text = QStringLiteral("P=%1年  t=%2分钟  q=%3 L/(s·ha)  i=%4 mm/min  H=%5 mm\n%6  %7")
                           .arg(G(period), G(t), QText(p), IText(p), HText(p, t), p.formulaTitle, p.formula);
  LabelHover->setText(text);
  QToolTip::showText(QCursor::pos(), text, ChartView);
}

// Curves without a value at t are left out, and the text is empty when none has one. The unit is
// named once, in front of the list.
QString TFormIdfCurves::ReadingAt(double t) {
  if (!engine_ || !(t > 0)) return QString();
  QStringList parts;
  for (const IdfCurve& curve : curves_) {
    const IntensityPoint p = engine_->Evaluate(curve.period, t);
    if (!p.ok) continue;
    parts << QStringLiteral("P=%1年 %2").arg(G(curve.period), ComboQuantity->currentIndex() == 1 ? IText(p) : QText(p));
  }
  if (parts.isEmpty()) return QString();
  const QString unit = ComboQuantity->currentIndex() == 1 ? QStringLiteral("mm/min") : QStringLiteral("L/(s·ha)");
  return QStringLiteral("t=%1分钟（%2）：").arg(G(t), unit) + parts.join(QStringLiteral("，"));
}

// Only watches: the event is passed on in each case, so the chart still gets it and can send the
// hovered signals that lead to showHover.
bool TFormIdfCurves::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ChartView->viewport() && event->type() == QEvent::MouseMove && !chart_->series().isEmpty()) {
    const QPointF scene = ChartView->mapToScene(static_cast<QMouseEvent*>(event)->position().toPoint());
    const QPointF inChart = chart_->mapFromScene(scene);
    if (chart_->plotArea().contains(inChart)) {
      // Any series would do, since they all share the same two axes; the test for an empty list
      // above makes first() valid.
      const QPointF value = chart_->mapToValue(inChart, chart_->series().first());
      const double t = std::round(value.x() * 10) / 10;
      const QString reading = ReadingAt(t);
      if (!reading.isEmpty()) LabelHover->setText(reading);
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Takes the view as it stands on the screen, at its present size. The image is encoded in memory
// first, so nothing is written to path if that fails.
bool TFormIdfCurves::ExportPng(const QString& path) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  if (!ChartView->grab().save(&buffer, "PNG")) {
    DesignUi::ShowError(this, QStringLiteral("无法生成PNG图片"));
    return false;
  }
  return DesignUi::SaveBytes(this, path, buffer.data());
}

bool TFormIdfCurves::ExportSvg(const QString& path) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  // The chart is laid out at the screen's resolution; drawn at another one
  // its texts would shrink while their places stay, leaving gaps between the
  // Chinese and the Latin runs of every label.
  svg.setResolution(ChartView->logicalDpiX());
  svg.setSize(ChartView->size());
  svg.setViewBox(QRect(QPoint(0, 0), ChartView->size()));
  svg.setTitle(chart_->title());
  QPainter painter;
  if (!painter.begin(&svg)) {
    DesignUi::ShowError(this, QStringLiteral("无法生成SVG图片"));
    return false;
  }
  ChartView->render(&painter);
  // The generator completes its document when painting ends, so the buffer must not be read before
  // this.
  painter.end();
  // The Latin runs name the family the chart drew them in.
  const QString latin =
      QFontInfo(chart_->axes().isEmpty() ? chart_->titleFont() : chart_->axes().first()->labelsFont()).family();
  return DesignUi::SaveBytes(this, path, CompactSvg(WithChineseFontFamilies(buffer.data(), latin)));
}
