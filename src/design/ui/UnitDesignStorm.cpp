#include "design/ui/UnitDesignStorm.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "calc/CalcText.h"
#include "common/CsvText.h"
#include "common/ui/ChartReset.h"
#include "common/ui/DesignUi.h"
#include "formula/NumberText.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <cmath>

using CalcText::G;

namespace {
QString Fixed(double v, int decimals) {
  return QString::number(NumberText::RoundHalfUp(v, (unsigned char)decimals), 'f', decimals);
}
}  // namespace

TFormDesignStorm::TFormDesignStorm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormDesignStorm"));
  setWindowTitle(QStringLiteral("设计暴雨雨型"));
  resize(980, 640);

  EditPeriod = new QLineEdit(QStringLiteral("2"));
  EditPeriod->setObjectName(QStringLiteral("EditPeriod"));
  EditPeriod->setMaximumWidth(80);
  // Never so narrow that a return period such as 1000 is cut.
  EditPeriod->setMinimumWidth(EditPeriod->fontMetrics().horizontalAdvance(QStringLiteral("00000.0")) + 12);
  SpinDuration = new QSpinBox;
  SpinDuration->setObjectName(QStringLiteral("SpinDuration"));
  SpinDuration->setRange(1, 1440);
  SpinDuration->setValue(120);
  SpinDuration->setSuffix(QStringLiteral(" 分钟"));
  ComboStep = new QComboBox;
  ComboStep->setObjectName(QStringLiteral("ComboStep"));
  for (int step : {1, 2, 5, 10, 15, 30, 60}) ComboStep->addItem(QStringLiteral("%1 分钟").arg(step), step);
  ComboStep->setCurrentIndex(2);
  SpinRatio = new QDoubleSpinBox;
  SpinRatio->setObjectName(QStringLiteral("SpinRatio"));
  SpinRatio->setDecimals(4);
  SpinRatio->setRange(0.0001, 0.9999);
  SpinRatio->setSingleStep(0.01);
  SpinRatio->setValue(0.4);
  ComboMethod = new QComboBox;
  ComboMethod->setObjectName(QStringLiteral("ComboMethod"));
  ComboMethod->addItem(QStringLiteral("Keifer–Chu积分"), int(StormMethod::KeiferChu));
  ComboMethod->addItem(QStringLiteral("交替块法"), int(StormMethod::AlternatingBlocks));
  ComboMethod->setToolTip(
      QStringLiteral("Keifer–Chu积分：雨峰前后的瞬时强度在各时段内积分（城市通知规定的K.C法）；\n"
                     "交替块法：各历时雨量之差围绕雨峰排列，峰值时段偏高。"));
  ButtonOfficialRatio = new QPushButton(QStringLiteral("采用本市r"));
  ButtonOfficialRatio->setObjectName(QStringLiteral("ButtonOfficialRatio"));
  ButtonOfficialRatio->setMinimumWidth(ButtonOfficialRatio->sizeHint().width() + 8);
  LabelOfficialRatio = new QLabel;
  LabelOfficialRatio->setObjectName(QStringLiteral("LabelOfficialRatio"));
  LabelOfficialRatio->setWordWrap(true);
  EditSeriesName = new QLineEdit(QStringLiteral("TS1"));
  EditSeriesName->setObjectName(QStringLiteral("EditSeriesName"));
  EditGaugeName = new QLineEdit(QStringLiteral("RG1"));
  EditGaugeName->setObjectName(QStringLiteral("EditGaugeName"));
  for (QLineEdit* e : {EditSeriesName, EditGaugeName}) {
    e->setMaximumWidth(110);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("TS100")) + 12);
  }
  ButtonBuild = new QPushButton(QStringLiteral("生成雨型"));
  ButtonBuild->setObjectName(QStringLiteral("ButtonBuild"));
  ButtonBuild->setDefault(true);
  ButtonCsv = new QPushButton(QStringLiteral("导出CSV..."));
  ButtonCsv->setObjectName(QStringLiteral("ButtonCsv"));
  ButtonSwmm = new QPushButton(QStringLiteral("导出SWMM..."));
  ButtonSwmm->setObjectName(QStringLiteral("ButtonSwmm"));
  ButtonCopySwmm = new QPushButton(QStringLiteral("复制SWMM文本"));
  ButtonCopySwmm->setObjectName(QStringLiteral("ButtonCopySwmm"));

  auto* controls = new QGridLayout;
  controls->addWidget(new QLabel(QStringLiteral("重现期P(年)：")), 0, 0);
  controls->addWidget(EditPeriod, 0, 1);
  controls->addWidget(new QLabel(QStringLiteral("降雨历时：")), 0, 2);
  controls->addWidget(SpinDuration, 0, 3);
  controls->addWidget(new QLabel(QStringLiteral("时间步长：")), 0, 4);
  controls->addWidget(ComboStep, 0, 5);
  controls->addWidget(new QLabel(QStringLiteral("雨峰位置系数r：")), 0, 6);
  controls->addWidget(SpinRatio, 0, 7);
  controls->addWidget(ButtonBuild, 0, 8);
  controls->addWidget(new QLabel(QStringLiteral("雨型算法：")), 1, 4);
  controls->addWidget(ComboMethod, 1, 5);
  controls->addWidget(new QLabel(QStringLiteral("SWMM时间序列：")), 1, 0);
  controls->addWidget(EditSeriesName, 1, 1);
  controls->addWidget(new QLabel(QStringLiteral("雨量计：")), 1, 2);
  controls->addWidget(EditGaugeName, 1, 3);
  auto* exports = new QHBoxLayout;
  exports->addStretch();
  exports->addWidget(ButtonCsv);
  exports->addWidget(ButtonSwmm);
  exports->addWidget(ButtonCopySwmm);
  // The export buttons on a row of their own keep the window narrow enough
  // for a small screen.
  controls->addLayout(exports, 2, 0, 1, 9);
  auto* ratioRow = new QHBoxLayout;
  ratioRow->addWidget(ButtonOfficialRatio);
  ratioRow->addWidget(LabelOfficialRatio, 1);

  LabelCity = new QLabel;
  LabelCity->setObjectName(QStringLiteral("LabelCity"));
  LabelCity->setWordWrap(true);
  LabelCity->setTextInteractionFlags(Qt::TextSelectableByMouse);
  LabelSummary = new QLabel;
  LabelSummary->setObjectName(QStringLiteral("LabelSummary"));
  LabelSummary->setWordWrap(true);

  chart_ = new QChart;
  chart_->legend()->hide();
  chart_->setMargins(QMargins(6, 6, 6, 6));
  ChartView = new QChartView(chart_);
  ChartView->setObjectName(QStringLiteral("ChartView"));
  ChartView->setRenderHint(QPainter::Antialiasing);
  ChartView->installEventFilter(this);
  GridBlocks = new QTableWidget;
  GridBlocks->setObjectName(QStringLiteral("GridBlocks"));
  GridBlocks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GridBlocks->setAlternatingRowColors(true);
  GridBlocks->verticalHeader()->hide();
  GridBlocks->setColumnCount(3);
  GridBlocks->setHorizontalHeaderLabels(
      {QStringLiteral("时段(min)"), QStringLiteral("强度(mm/h)"), QStringLiteral("雨量(mm)")});
  GridBlocks->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  GridBlocks->setMinimumWidth(240);
  auto* splitter = new QSplitter;
  splitter->addWidget(ChartView);
  splitter->addWidget(GridBlocks);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  splitter->setSizes({700, 280});

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(controls);
  layout->addLayout(ratioRow);
  layout->addWidget(LabelCity);
  layout->addWidget(splitter, 1);
  layout->addWidget(LabelSummary);

  connect(ButtonBuild, &QPushButton::clicked, this, [this] { ButtonBuildClick(); });
  connect(EditPeriod, &QLineEdit::returnPressed, this, [this] { ButtonBuildClick(); });
  connect(ComboMethod, &QComboBox::activated, this, [this] { ButtonBuildClick(); });
  // A city that publishes r by duration names the value of the duration in the box.
  connect(SpinDuration, &QSpinBox::valueChanged, this, [this] { showOfficialRatio(); });
  connect(ButtonOfficialRatio, &QPushButton::clicked, this, [this] {
    if (!official_.known) return;
    SpinRatio->setValue(official_.r);
    ButtonBuildClick();
  });
  // Only a storm that was built can be exported.
  const auto city = [this]() -> std::optional<DesignUi::ShownCity> {
    if (!(hasStorm() && engine_)) return std::nullopt;
    return DesignUi::ShownCity{engine_->province(), engine_->city()};
  };
  DesignUi::ConnectExport(ButtonCsv, {"导出CSV", "设计暴雨雨型", ".csv", "CSV文件 (*.csv)"}, city,
                          [this](const QString& path) { return ExportCsv(path); });
  DesignUi::ConnectExport(ButtonSwmm, {"导出SWMM时间序列", "设计暴雨雨型", ".inp", "SWMM输入片段 (*.inp *.txt)"}, city,
                          [this](const QString& path) { return ExportSwmm(path); });
  connect(ButtonCopySwmm, &QPushButton::clicked, this, [this] {
    const QString text = SwmmText();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
  });
}

TFormDesignStorm::~TFormDesignStorm() = default;

bool TFormDesignStorm::showsChoice(const QString& province, const QString& city, int formulaIndex) const {
  // An automatic city chooses its formulas itself: the item shown in the
  // main window's list does not matter.
  return engine_ && engine_->province() == province && engine_->city() == city &&
         (engine_->automatic() || engine_->formulaIndex() == formulaIndex);
}

void TFormDesignStorm::LoadCity(std::unique_ptr<IntensityEngine> engine, double period) {
  engine_ = std::move(engine);
  setWindowTitle(QStringLiteral("设计暴雨雨型 - %1-%2").arg(engine_->province(), engine_->city()));
  if (std::isfinite(period) && period > 0) EditPeriod->setText(G(period));
  showOfficialRatio();
  SpinRatio->setValue(official_.known ? official_.r : 0.4);
  LabelCity->setText(
      QStringLiteral("城市：%1-%2    计算方法：%3").arg(engine_->province(), engine_->city(), engine_->methodText()));
  ButtonBuildClick();
}

void TFormDesignStorm::showOfficialRatio() {
  if (!engine_) return;
  official_ = OfficialPeakRatio(engine_->province(), engine_->city(), SpinDuration->value());
  ButtonOfficialRatio->setVisible(official_.known);
  if (!official_.known) {
    LabelOfficialRatio->setText(QStringLiteral("本库没有本市公布的雨峰位置系数，按常用值 r = 0.4，可自行修改。"));
    return;
  }
  if (official_.durationMin > 0)
    LabelOfficialRatio->setText(QStringLiteral("本市公布的雨峰位置系数 r = %1（%2）；本历时采用 r = %3")
                                    .arg(official_.allValues, official_.source, G(official_.r)));
  else
    LabelOfficialRatio->setText(
        QStringLiteral("本市公布的雨峰位置系数 r = %1（%2）").arg(G(official_.r), official_.source));
}

bool TFormDesignStorm::ButtonBuildClick() {
  if (!engine_) return false;
  double period = 0;
  try {
    if (!NumberText::ParseDecimal(EditPeriod->text().trimmed(), period) || period <= 0)
      throw NimbrelleError(QStringLiteral("[重现期P]数值有误，请检查！"));
    storm_ = BuildChicagoStorm(*engine_, period, SpinDuration->value(), ComboStep->currentData().toInt(),
                               SpinRatio->value(), StormMethod(ComboMethod->currentData().toInt()));
  } catch (const NimbrelleError& e) {
    // The reason stays in the window, whose entries the user can change at
    // once; a message box would come up before the window on opening.
    storm_ = DesignStorm();
    drawStorm();
    LabelSummary->setStyleSheet(QStringLiteral("color: #b00000;"));
    LabelSummary->setText(ErrorText(e) + QStringLiteral("\n请修改重现期P或降雨历时后点“生成雨型”。"));
    return false;
  }
  drawStorm();
  return true;
}

void TFormDesignStorm::drawStorm() {
  ResetChart(chart_);
  GridBlocks->setRowCount(0);
  ButtonCsv->setEnabled(hasStorm());
  ButtonSwmm->setEnabled(hasStorm());
  ButtonCopySwmm->setEnabled(hasStorm());
  LabelSummary->setStyleSheet(QString());
  if (!hasStorm()) {
    titleLines_.clear();
    chart_->setTitle(QString());
    LabelSummary->clear();
    return;
  }
  const DesignStorm& s = storm_;
  titleLines_ = {QStringLiteral("%1-%2 %3").arg(engine_->province(), engine_->city(), s.MethodText()),
                 QStringLiteral("P=%1年  历时%2分钟  步长%3分钟  r=%4")
                     .arg(G(s.period))
                     .arg(s.durationMin)
                     .arg(s.stepMin)
                     .arg(G(s.peakRatio))};
  fitTitle();
  // Each block as a bar: up at its start, across, down at its end.
  auto* upper = new QLineSeries;
  double peak = 0;
  for (const StormBlock& b : s.blocks) {
    const double v = b.intensityMmPerH();
    upper->append(b.startMin, 0);
    upper->append(b.startMin, v);
    upper->append(b.endMin, v);
    upper->append(b.endMin, 0);
    peak = std::max(peak, v);
  }
  auto* bars = new QAreaSeries(upper);
  bars->setColor(QColor(0x3a, 0x7b, 0xd5));
  QPen border(QColor(0x1d, 0x4f, 0x91));
  border.setWidthF(s.blocks.size() > 200 ? 0.0 : 1.0);
  bars->setBorderColor(border.color());
  bars->setPen(border);
  chart_->addSeries(bars);
  auto* x = new QValueAxis;
  x->setTitleText(QStringLiteral("时间 (min)"));
  x->setLabelFormat(QStringLiteral("%d"));
  x->setRange(0, s.durationMin);
  const int ticks = s.durationMin <= 180 ? s.durationMin / std::max(1, s.durationMin / 12) + 1 : 13;
  x->setTickCount(std::clamp(ticks, 2, 25));
  auto* y = new QValueAxis;
  y->setTitleText(QStringLiteral("降雨强度 (mm/h)"));
  y->setLabelFormat(QStringLiteral("%.0f"));
  y->setRange(0, peak * 1.08);
  y->applyNiceNumbers();
  chart_->addAxis(x, Qt::AlignBottom);
  chart_->addAxis(y, Qt::AlignLeft);
  bars->attachAxis(x);
  bars->attachAxis(y);

  GridBlocks->setRowCount(int(s.blocks.size()));
  for (int i = 0; i < int(s.blocks.size()); ++i) {
    const StormBlock& b = s.blocks[std::size_t(i)];
    const QStringList cells = {QStringLiteral("%1–%2").arg(b.startMin).arg(b.endMin), Fixed(b.intensityMmPerH(), 3),
                               Fixed(b.depthMm, 3)};
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setTextAlignment(int(Qt::AlignRight | Qt::AlignVCenter));
      if (i == s.peakIndex) item->setBackground(QColor(0xFF, 0xE0, 0xA0));
      GridBlocks->setItem(i, c, item);
    }
  }
  const StormBlock& top = s.blocks[std::size_t(s.peakIndex)];
  const double formulaDepth = s.cumulativeDepth.back();
  const QString property =
      s.method == StormMethod::KeiferChu
          ? QStringLiteral("雨峰前 r·H(tb/r)、雨峰后 (1−r)·H(ta/(1−r)) 逐时段相减，总雨量等于H(T)。")
          : QStringLiteral("任一包含雨峰的k个时段的雨量都等于公式中历时k×步长的雨量。");
  LabelSummary->setText(QStringLiteral("总雨量 %1 mm（公式 H(%2) = i·t = %3 mm）；雨峰在第%4–%5分钟，强度 %6 mm/h；%7\n"
                                       "所用公式（按P和整个历时选定，各时段都用它）：%8")
                            .arg(Fixed(s.totalDepth(), 2))
                            .arg(s.durationMin)
                            .arg(Fixed(formulaDepth, 2))
                            .arg(top.startMin)
                            .arg(top.endMin)
                            .arg(Fixed(top.intensityMmPerH(), 1), property, s.formulaText));
}

void TFormDesignStorm::fitTitle() {
  if (titleLines_.isEmpty()) return;
  // One line where it fits the chart, else the city and the storm on lines
  // of their own, so that a long name is not cut.
  const QString oneLine = titleLines_.join(QStringLiteral("  "));
  const QFontMetrics metrics(chart_->titleFont());
  const qreal room = chart_->size().width() - chart_->margins().left() - chart_->margins().right() - 8;
  const bool fits = metrics.horizontalAdvance(oneLine) <= room;
  const QString title =
      fits ? oneLine.toHtmlEscaped()
           : titleLines_.at(0).toHtmlEscaped() + QStringLiteral("<br>") + titleLines_.at(1).toHtmlEscaped();
  if (chart_->title() != title) chart_->setTitle(title);
}

bool TFormDesignStorm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ChartView && event->type() == QEvent::Resize) QTimer::singleShot(0, this, [this] { fitTitle(); });
  return QWidget::eventFilter(watched, event);
}

QString TFormDesignStorm::SwmmText() const {
  if (!hasStorm()) return QString();
  const QString series = EditSeriesName->text().trimmed();
  const QString gauge = EditGaugeName->text().trimmed();
  try {
    return SwmmRaingage(storm_, gauge, series) + u'\n' + SwmmTimeseries(storm_, series);
  } catch (const NimbrelleError& e) {
    DesignUi::ShowError(const_cast<TFormDesignStorm*>(this), e.message());
    return QString();
  }
}

bool TFormDesignStorm::ExportCsv(const QString& path) {
  if (!hasStorm()) return false;
  return DesignUi::SaveBytes(this, path, CsvText::EncodeWithBom(storm_.Csv()));
}

bool TFormDesignStorm::ExportSwmm(const QString& path) {
  const QString text = SwmmText();
  if (text.isEmpty()) return false;
  // SWMM reads its input as plain text: no byte-order mark.
  return DesignUi::SaveBytes(this, path, text.toUtf8());
}
