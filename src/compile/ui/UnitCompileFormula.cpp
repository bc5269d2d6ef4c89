#include "compile/ui/UnitCompileFormula.h"

#include "base/NimbrelleError.h"
#include "common/ui/ChartReset.h"
#include "common/ui/DesignUi.h"
#include "compile/CompilationReport.h"
#include "compile/ui/CompileCharts.h"
#include "formula/FormulaPicture.h"
#include "formula/NumberText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

namespace {

QString G(double v) { return NumberText::Plain(v); }
QString Fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

QTableWidget* NewGrid(const char* name) {
  auto* grid = new QTableWidget;
  grid->setObjectName(QString::fromLatin1(name));
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  grid->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // Rows as tall as the text, so that a table of eleven durations fits.
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
  grid->horizontalHeader()->setMinimumSectionSize(40);
  return grid;
}

void SetCell(QTableWidget* grid, int row, int col, const QString& text, bool number = true) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(number ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
  grid->setItem(row, col, item);
}

// The columns share the width when they fit in it, else each is as wide as
// its text (a sample with many durations scrolls).
void FitColumns(QTableWidget* grid) {
  grid->resizeColumnsToContents();
  int width = 0;
  for (int c = 0; c < grid->columnCount(); ++c) width += grid->columnWidth(c);
  const bool fits = width < grid->viewport()->width() || grid->columnCount() <= 12;
  grid->horizontalHeader()->setSectionResizeMode(fits ? QHeaderView::Stretch : QHeaderView::Interactive);
}

QChartView* NewChartView(QChart*& chart, const char* name) {
  chart = new QChart;
  chart->legend()->setAlignment(Qt::AlignRight);
  chart->setMargins(QMargins(6, 6, 6, 6));
  auto* view = new QChartView(chart);
  view->setObjectName(QString::fromLatin1(name));
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumHeight(260);
  return view;
}

}  // namespace

TFormCompileFormula::TFormCompileFormula(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormCompileFormula"));
  setWindowTitle(QStringLiteral("公式编制"));
  resize(980, 700);

  EditFile = new QLineEdit;
  EditFile->setObjectName(QStringLiteral("EditFile"));
  EditFile->setPlaceholderText(QStringLiteral("逐年各历时的年最大雨量（CSV或Excel文件）"));
  ButtonOpen = new QPushButton(QStringLiteral("打开..."));
  ButtonOpen->setObjectName(QStringLiteral("ButtonOpen"));
  ComboSource = new QComboBox;
  ComboSource->setObjectName(QStringLiteral("ComboSource"));
  ComboSource->addItems({QStringLiteral("逐年样本"), QStringLiteral("i–t–P表")});
  ComboUnit = new QComboBox;
  ComboUnit->setObjectName(QStringLiteral("ComboUnit"));
  ComboUnit->addItems({QStringLiteral("按文件中的说明"), QStringLiteral("雨量 mm"), QStringLiteral("雨强 mm/min")});
  ComboDistribution = new QComboBox;
  ComboDistribution->setObjectName(QStringLiteral("ComboDistribution"));
  ComboDistribution->addItems({QStringLiteral("拟合最好的分布"), QStringLiteral("皮尔逊Ⅲ型"), QStringLiteral("耿贝尔"),
                               QStringLiteral("指数")});
  EditCsRatio = new QLineEdit;
  EditCsRatio->setObjectName(QStringLiteral("EditCsRatio"));
  EditCsRatio->setPlaceholderText(QStringLiteral("适线"));
  EditCsRatio->setToolTip(QStringLiteral("皮尔逊Ⅲ型的Cs/Cv；留空时Cs由适线求得"));
  EditCsRatio->setMaximumWidth(60);
  ComboRange = new QComboBox;
  ComboRange->setObjectName(QStringLiteral("ComboRange"));
  ComboRange->setEditable(true);
  ComboRange->addItems({QStringLiteral("2-20"), QStringLiteral("2-100")});
  ComboRange->setToolTip(QStringLiteral("总公式适用的重现期范围（年）"));
  CheckOneYear = new QCheckBox(QStringLiteral("含P=1年"));
  CheckOneYear->setObjectName(QStringLiteral("CheckOneYear"));
  ButtonCompile = new QPushButton(QStringLiteral("编制"));
  ButtonCompile->setObjectName(QStringLiteral("ButtonCompile"));
  ButtonCompile->setDefault(true);

  auto* options = new QGridLayout;
  options->addWidget(new QLabel(QStringLiteral("资料文件：")), 0, 0);
  options->addWidget(EditFile, 0, 1, 1, 7);
  options->addWidget(ButtonOpen, 0, 8);
  options->addWidget(new QLabel(QStringLiteral("资料：")), 1, 0);
  options->addWidget(ComboSource, 1, 1);
  options->addWidget(new QLabel(QStringLiteral("单位：")), 1, 2);
  options->addWidget(ComboUnit, 1, 3);
  options->addWidget(new QLabel(QStringLiteral("分布：")), 1, 4);
  auto* distribution = new QHBoxLayout;
  distribution->addWidget(ComboDistribution);
  distribution->addWidget(new QLabel(QStringLiteral("Cs/Cv：")));
  distribution->addWidget(EditCsRatio);
  options->addLayout(distribution, 1, 5);
  auto* range = new QHBoxLayout;
  range->addWidget(new QLabel(QStringLiteral("总公式P(年)：")));
  range->addWidget(ComboRange);
  range->addWidget(CheckOneYear);
  options->addLayout(range, 1, 6, 1, 2);
  options->addWidget(ButtonCompile, 1, 8);
  options->setColumnStretch(7, 1);

  PageControl = new QTabWidget;
  PageControl->setObjectName(QStringLiteral("PageControl"));
  PageControl->addTab(buildSamplePage(), QStringLiteral("样本"));
  PageControl->addTab(buildFrequencyPage(), QStringLiteral("频率曲线"));
  PageControl->addTab(buildTablePage(), QStringLiteral("i–t–P表"));
  PageControl->addTab(buildFormulaPage(), QStringLiteral("公式与精度检验"));

  ButtonXlsx = new QPushButton(QStringLiteral("导出报告(Excel)..."));
  ButtonXlsx->setObjectName(QStringLiteral("ButtonXlsx"));
  ButtonPng = new QPushButton(QStringLiteral("导出图(PNG)..."));
  ButtonPng->setObjectName(QStringLiteral("ButtonPng"));
  ButtonSvg = new QPushButton(QStringLiteral("导出图(SVG)..."));
  ButtonSvg->setObjectName(QStringLiteral("ButtonSvg"));
  ButtonPng->setToolTip(QStringLiteral("导出当前页的图：频率曲线页为频率曲线，其余为强度公式曲线"));
  ButtonSvg->setToolTip(ButtonPng->toolTip());
  auto* exports = new QHBoxLayout;
  exports->addWidget(ButtonXlsx);
  exports->addWidget(ButtonPng);
  exports->addWidget(ButtonSvg);
  exports->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(options);
  layout->addWidget(PageControl, 1);
  layout->addLayout(exports);

  AskOpenPath = [this] {
    // The folder of the last file, else the documents folder where there is one.
    QString folder = EditFile->text().trimmed().isEmpty()
                         ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                         : QFileInfo(QDir::fromNativeSeparators(EditFile->text().trimmed())).absolutePath();
    if (!QFileInfo(folder).isDir()) folder = QDir::homePath();
    return QFileDialog::getOpenFileName(this, QStringLiteral("打开雨量资料"), folder,
                                        QStringLiteral("雨量资料 (*.csv *.txt *.xlsx);;所有文件 (*)"));
  };
  connect(ButtonOpen, &QPushButton::clicked, this, &TFormCompileFormula::ButtonOpenClick);
  connect(ButtonCompile, &QPushButton::clicked, this, [this] { ButtonCompileClick(); });
  connect(EditFile, &QLineEdit::returnPressed, this, [this] { ButtonCompileClick(); });
  connect(ButtonXlsx, &QPushButton::clicked, this, [this] {
    const QString path = DesignUi::AskSavePath(this, QStringLiteral("导出报告"),
                                               suggestedName(QStringLiteral("公式编制报告"), QStringLiteral(".xlsx")),
                                               QStringLiteral("Excel工作簿 (*.xlsx)"));
    if (!path.isEmpty()) ExportXlsx(path);
  });
  connect(ButtonPng, &QPushButton::clicked, this, [this] {
    const QString path = DesignUi::AskSavePath(this, QStringLiteral("导出PNG图片"),
                                               suggestedName(QStringLiteral("公式编制"), QStringLiteral(".png")),
                                               QStringLiteral("PNG图片 (*.png)"));
    if (!path.isEmpty()) ExportPng(path);
  });
  connect(ButtonSvg, &QPushButton::clicked, this, [this] {
    const QString path = DesignUi::AskSavePath(this, QStringLiteral("导出SVG图片"),
                                               suggestedName(QStringLiteral("公式编制"), QStringLiteral(".svg")),
                                               QStringLiteral("SVG图片 (*.svg)"));
    if (!path.isEmpty()) ExportSvg(path);
  });
  connect(ButtonAddFormula, &QPushButton::clicked, this, &TFormCompileFormula::ButtonAddFormulaClick);
  connect(ListDurations, &QListWidget::currentRowChanged, this, &TFormCompileFormula::ListDurationsChange);
  connect(CheckSingles, &QCheckBox::toggled, this, [this] {
    if (result_) CompileCharts::DrawIdf(idfChart_, *result_, CheckSingles->isChecked());
  });
  clearResult();
}

TFormCompileFormula::~TFormCompileFormula() = default;

QWidget* TFormCompileFormula::buildSamplePage() {
  auto* page = new QWidget;
  LabelBasis = new QLabel;
  LabelBasis->setObjectName(QStringLiteral("LabelBasis"));
  LabelBasis->setWordWrap(true);
  LabelBasis->setTextInteractionFlags(Qt::TextSelectableByMouse);
  GridSample = NewGrid("GridSample");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(LabelBasis);
  layout->addWidget(GridSample, 1);
  return page;
}

QWidget* TFormCompileFormula::buildFrequencyPage() {
  auto* page = new QWidget;
  ListDurations = new QListWidget;
  ListDurations->setObjectName(QStringLiteral("ListDurations"));
  ListDurations->setMaximumWidth(110);
  FrequencyChartView = NewChartView(frequencyChart_, "FrequencyChartView");
  GridFits = NewGrid("GridFits");
  GridFits->setColumnCount(4);
  GridFits->setHorizontalHeaderLabels({QStringLiteral("分布"), QStringLiteral("参数（雨强mm/min）"),
                                       QStringLiteral("拟合均方差"), QStringLiteral("采用")});
  GridFits->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  GridFits->verticalHeader()->hide();
  GridFits->setMaximumHeight(GridFits->fontMetrics().height() * 9 + 24);
  auto* right = new QVBoxLayout;
  right->addWidget(FrequencyChartView, 1);
  right->addWidget(GridFits);
  auto* layout = new QHBoxLayout(page);
  layout->addWidget(ListDurations);
  layout->addLayout(right, 1);
  return page;
}

QWidget* TFormCompileFormula::buildTablePage() {
  auto* page = new QWidget;
  GridTable = NewGrid("GridTable");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(
      new QLabel(QStringLiteral("各重现期、各历时的设计雨强 i（mm/min）；暴雨强度 q = 167i（L/(s·ha)）")));
  layout->addWidget(GridTable, 1);
  return page;
}

QWidget* TFormCompileFormula::buildFormulaPage() {
  auto* page = new QWidget;
  IdfChartView = NewChartView(idfChart_, "IdfChartView");
  CheckSingles = new QCheckBox(QStringLiteral("显示单一重现期公式（虚线）"));
  CheckSingles->setObjectName(QStringLiteral("CheckSingles"));
  LabelFormula = new QLabel;
  LabelFormula->setObjectName(QStringLiteral("LabelFormula"));
  LabelFormula->setWordWrap(true);
  LabelFormula->setTextInteractionFlags(Qt::TextSelectableByMouse);
  GridAccuracy = NewGrid("GridAccuracy");
  GridAccuracy->setColumnCount(4);
  GridAccuracy->setHorizontalHeaderLabels({QStringLiteral("P(年)"), QStringLiteral("绝对均方差"),
                                           QStringLiteral("相对均方差%"), QStringLiteral("最大偏差%")});
  GridAccuracy->horizontalHeaderItem(1)->setToolTip(QStringLiteral("mm/min"));
  GridAccuracy->verticalHeader()->hide();
  GridAccuracy->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  LabelVerdict = new QLabel;
  LabelVerdict->setObjectName(QStringLiteral("LabelVerdict"));
  LabelVerdict->setWordWrap(true);
  LabelVerdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
  GridSingles = NewGrid("GridSingles");
  GridSingles->setColumnCount(6);
  GridSingles->setHorizontalHeaderLabels({QStringLiteral("P(年)"), QStringLiteral("167A"), QStringLiteral("b"),
                                          QStringLiteral("n"), QStringLiteral("绝对均方差"),
                                          QStringLiteral("相对均方差%")});
  GridSingles->verticalHeader()->hide();
  GridSingles->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  GridSingles->horizontalHeader()->setStretchLastSection(true);
  EditTitle = new QLineEdit;
  EditTitle->setObjectName(QStringLiteral("EditTitle"));
  EditTitle->setToolTip(QStringLiteral("加入自定义公式后在公式列表中显示的名称"));
  ButtonAddFormula = new QPushButton(QStringLiteral("加入自定义公式..."));
  ButtonAddFormula->setObjectName(QStringLiteral("ButtonAddFormula"));

  auto* left = new QVBoxLayout;
  left->addWidget(IdfChartView, 1);
  left->addWidget(CheckSingles);
  auto* right = new QVBoxLayout;
  right->addWidget(LabelFormula);
  right->addWidget(GridAccuracy, 1);
  right->addWidget(LabelVerdict);
  right->addWidget(new QLabel(QStringLiteral("单一重现期公式 q=167A/(t+b)^n")));
  right->addWidget(GridSingles, 1);
  auto* add = new QHBoxLayout;
  add->addWidget(new QLabel(QStringLiteral("名称：")));
  add->addWidget(EditTitle, 1);
  add->addWidget(ButtonAddFormula);
  right->addLayout(add);
  auto* layout = new QHBoxLayout(page);
  layout->addLayout(left, 5);
  layout->addLayout(right, 4);
  return page;
}

void TFormCompileFormula::ButtonOpenClick() {
  const QString path = AskOpenPath ? AskOpenPath() : QString();
  if (!path.isEmpty()) LoadFile(path);
}

bool TFormCompileFormula::LoadFile(const QString& path) {
  EditFile->setText(QDir::toNativeSeparators(path));
  return ButtonCompileClick();
}

bool TFormCompileFormula::readOptions(CompileOptions& options, bool& asTable) {
  asTable = ComboSource->currentIndex() == 1;
  const SampleUnit units[] = {SampleUnit::Unstated, SampleUnit::DepthMm, SampleUnit::IntensityMmPerMin};
  options.unit = units[std::clamp(ComboUnit->currentIndex(), 0, 2)];
  const DistributionChoice choices[] = {DistributionChoice::Best, DistributionChoice::PearsonIII,
                                        DistributionChoice::Gumbel, DistributionChoice::Exponential};
  options.distribution = choices[std::clamp(ComboDistribution->currentIndex(), 0, 3)];
  const QString ratio = EditCsRatio->text().trimmed();
  if (!ratio.isEmpty()) {
    double value = 0;
    if (!NumberText::ParseDecimal(ratio, value) || value <= 0 || value > 20) {
      DesignUi::ShowError(this, QStringLiteral("Cs/Cv“%1”无效：应为大于0的数值（如3.5），留空时由适线求得").arg(ratio));
      return false;
    }
    options.cs = CsRule{false, value};
  }
  if (!ParsePeriodRange(ComboRange->currentText(), options.pMin, options.pMax)) {
    DesignUi::ShowError(this,
                        QStringLiteral("重现期范围“%1”无效：应写作如 2-20 或 2-100").arg(ComboRange->currentText()));
    return false;
  }
  options.withOneYear = CheckOneYear->isChecked();
  return true;
}

bool TFormCompileFormula::ButtonCompileClick() {
  const QString path = QDir::fromNativeSeparators(EditFile->text().trimmed());
  if (path.isEmpty()) {
    DesignUi::ShowError(this, QStringLiteral("请先选择资料文件"));
    return false;
  }
  CompileOptions options;
  bool asTable = false;
  if (!readOptions(options, asTable)) return false;
  // The chain takes a few hundredths of a second; on a slow machine the
  // progress shows after 0.3 s. It is gone before any message is shown.
  QString failure;
  {
    QProgressDialog progress(QStringLiteral("正在编制公式..."), QString(), 0, 100, this);
    progress.setWindowTitle(QStringLiteral("公式编制"));
    progress.setMinimumDuration(300);
    progress.setWindowModality(Qt::WindowModal);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
      result_ = CompileFile(path, asTable, options, [&progress](int done, int total) {
        progress.setMaximum(total);
        progress.setValue(done);
      });
    } catch (const NimbrelleError& e) {
      failure = e.message();
    }
    QApplication::restoreOverrideCursor();
  }
  if (!failure.isEmpty()) {
    clearResult();
    DesignUi::ShowError(this, failure);
    return false;
  }
  showResult();
  return true;
}

void TFormCompileFormula::clearResult() {
  result_.reset();
  setWindowTitle(QStringLiteral("公式编制"));
  LabelBasis->setText(
      QStringLiteral("打开逐年各历时的年最大雨量（或雨强）文件：第一列为年份，其余各列的表头为历时（分钟），"
                     "文件开头用一行“# 单位：mm”或“# 单位：mm/min”说明数值的单位。"));
  GridSample->clear();
  GridSample->setRowCount(0);
  GridSample->setColumnCount(0);
  ListDurations->clear();
  GridFits->setRowCount(0);
  GridTable->clear();
  GridTable->setRowCount(0);
  GridTable->setColumnCount(0);
  GridAccuracy->setRowCount(0);
  GridSingles->setRowCount(0);
  LabelFormula->clear();
  LabelVerdict->clear();
  EditTitle->clear();
  CompileCharts::DrawFrequency(frequencyChart_, CompilationResult{}, -1);
  frequencyChart_->setTitle(QString());
  ResetChart(idfChart_);
  idfChart_->setTitle(QString());
  for (QPushButton* b : {ButtonXlsx, ButtonPng, ButtonSvg, ButtonAddFormula}) b->setEnabled(false);
}

void TFormCompileFormula::showResult() {
  const CompilationResult& r = *result_;
  setWindowTitle(QStringLiteral("公式编制 - %1").arg(r.sourceName));
  QString basis = r.fromTable ? QStringLiteral("由i–t–P表编制：%1个重现期，%2个历时")
                                    .arg(r.table.periods.size())
                                    .arg(r.table.durations.size())
                              : r.Basis() + QStringLiteral("，%1个历时（%2–%3分钟）；表中为各历时的年最大雨量（mm）")
                                                .arg(r.sample.durations.size())
                                                .arg(G(r.sample.durations.front()), G(r.sample.durations.back()));
  for (const QString& w : r.warnings) basis += QStringLiteral("\n提示：") + w;
  LabelBasis->setText(basis);

  // The sample as depths (mm), the form rain records are kept in.
  GridSample->clear();
  if (!r.fromTable) {
    const RainSample& s = r.sample;
    GridSample->setColumnCount(int(s.durations.size()));
    GridSample->setRowCount(s.yearCount());
    QStringList headers;
    for (double t : s.durations) headers << QStringLiteral("%1分钟").arg(G(t));
    GridSample->setHorizontalHeaderLabels(headers);
    QStringList years;
    for (int y : s.years) years << QString::number(y);
    GridSample->setVerticalHeaderLabels(years);
    for (std::size_t d = 0; d < s.durations.size(); ++d)
      for (std::size_t y = 0; y < s.years.size(); ++y)
        SetCell(GridSample, int(y), int(d), Fixed(s.intensity[d][y] * s.durations[d], 1));
    FitColumns(GridSample);
  } else {
    GridSample->setRowCount(0);
    GridSample->setColumnCount(0);
  }

  ListDurations->blockSignals(true);
  ListDurations->clear();
  if (!r.fromTable) {
    ListDurations->addItem(QStringLiteral("全部历时"));
    for (const DurationFrequency& d : r.frequencies)
      ListDurations->addItem(QStringLiteral("%1分钟").arg(G(d.duration)));
  }
  ListDurations->blockSignals(false);
  ListDurations->setCurrentRow(r.fromTable ? -1 : 1);
  if (r.fromTable) ListDurationsChange();

  const FrequencyTable& t = r.table;
  GridTable->clear();
  GridTable->setRowCount(int(t.durations.size()));
  GridTable->setColumnCount(int(t.periods.size()));
  QStringList periods, durations;
  for (double P : t.periods) periods << QStringLiteral("P=%1年").arg(G(P));
  for (double d : t.durations) durations << QStringLiteral("t=%1分钟").arg(G(d));
  GridTable->setHorizontalHeaderLabels(periods);
  GridTable->setVerticalHeaderLabels(durations);
  for (std::size_t p = 0; p < t.periods.size(); ++p)
    for (std::size_t d = 0; d < t.durations.size(); ++d) SetCell(GridTable, int(d), int(p), Fixed(t.at(p, d), 4));
  FitColumns(GridTable);

  const GeneralFormula& g = r.general.formula;
  QString formula = QStringLiteral("<b>总公式（P=%1–%2年）</b><br>%3<br>167A1=%4　C=%5　b=%6　n=%7")
                        .arg(G(g.pMin), G(g.pMax), r.FormulaText().toHtmlEscaped(), CoefficientText(g.q167A1()),
                             CoefficientText(g.C), CoefficientText(g.b), CoefficientText(g.n));
  if (r.general100) {
    const GeneralFormula& h = r.general100->formula;
    formula += QStringLiteral("<br>供比较（P=2–100年）：q=%1(1+%2lgP)/(t+%3)^%4，平均绝对均方差%5mm/min")
                   .arg(CoefficientText(h.q167A1()), CoefficientText(h.C), CoefficientText(h.b), CoefficientText(h.n),
                        Fixed(r.general100->accuracy.meanAbsolute, 4));
  }
  LabelFormula->setText(formula);
  const AccuracyTest& a = r.general.accuracy;
  GridAccuracy->setRowCount(int(a.periods.size()) + 1);
  int row = 0;
  for (const PeriodAccuracy& p : a.periods) {
    const bool counted = p.P >= kTestPMin - 1e-9 && p.P <= kTestPMax + 1e-9;
    SetCell(GridAccuracy, row, 0, G(p.P) + (counted ? QString() : QStringLiteral("（不计入）")));
    SetCell(GridAccuracy, row, 1, Fixed(p.absolute, 4));
    SetCell(GridAccuracy, row, 2, Fixed(p.relative, 2));
    SetCell(GridAccuracy, row, 3, Fixed(p.largestError, 2));
    ++row;
  }
  SetCell(GridAccuracy, row, 0, QStringLiteral("平均（2–20年）"));
  SetCell(GridAccuracy, row, 1, Fixed(a.meanAbsolute, 4));
  SetCell(GridAccuracy, row, 2, Fixed(a.meanRelative, 2));
  SetCell(GridAccuracy, row, 3, QString());
  for (int c = 0; c < 4; ++c)
    if (QTableWidgetItem* item = GridAccuracy->item(row, c)) {
      QFont bold = item->font();
      bold.setBold(true);
      item->setFont(bold);
    }
  // As tall as its rows, leaving the room to the single-period formulas.
  GridAccuracy->setMaximumHeight(GridAccuracy->horizontalHeader()->height() +
                                 GridAccuracy->rowCount() * GridAccuracy->verticalHeader()->defaultSectionSize() + 4);
  LabelVerdict->setText(r.Verdict());
  LabelVerdict->setStyleSheet(a.passes() ? QStringLiteral("color: #1b6e20;") : QStringLiteral("color: #b3261e;"));

  GridSingles->setRowCount(int(r.singles.size()));
  for (std::size_t k = 0; k < r.singles.size(); ++k) {
    const SinglePeriodFormula& s = r.singles[k];
    const PeriodAccuracy& sa = r.singleAccuracy[k].periods.front();
    SetCell(GridSingles, int(k), 0, G(s.P));
    SetCell(GridSingles, int(k), 1, CoefficientText(s.q167A()));
    SetCell(GridSingles, int(k), 2, CoefficientText(s.b));
    SetCell(GridSingles, int(k), 3, CoefficientText(s.n));
    SetCell(GridSingles, int(k), 4, Fixed(sa.absolute, 4));
    SetCell(GridSingles, int(k), 5, Fixed(sa.relative, 2));
  }
  CompileCharts::DrawIdf(idfChart_, r, CheckSingles->isChecked());
  EditTitle->setText(r.fromTable
                         ? QStringLiteral("由i–t–P表编制")
                         : QStringLiteral("%1–%2年资料编制").arg(r.sample.firstYear()).arg(r.sample.lastYear()));
  for (QPushButton* b : {ButtonXlsx, ButtonPng, ButtonSvg, ButtonAddFormula}) b->setEnabled(true);
}

void TFormCompileFormula::ListDurationsChange() {
  if (!result_) return;
  // Row 0 is "全部历时", row k the (k−1)-th duration.
  const int duration = ListDurations->currentRow() - 1;
  CompileCharts::DrawFrequency(frequencyChart_, *result_, duration);
  showFits(duration);
}

void TFormCompileFormula::showFits(int duration) {
  GridFits->setRowCount(0);
  if (!result_) return;
  const QString parameters = QStringLiteral("参数（雨强mm/min）");
  if (duration < 0) {
    // Every duration: the distribution each one takes.
    GridFits->setHorizontalHeaderLabels(
        {QStringLiteral("历时"), parameters, QStringLiteral("拟合均方差"), QStringLiteral("采用的分布")});
    GridFits->setRowCount(int(result_->frequencies.size()));
    int row = 0;
    for (const DurationFrequency& d : result_->frequencies) {
      SetCell(GridFits, row, 0, QStringLiteral("%1分钟").arg(G(d.duration)), false);
      SetCell(GridFits, row, 1, d.chosenFit().ParameterText(), false);
      SetCell(GridFits, row, 2, Fixed(d.chosenFit().rmse, 4));
      SetCell(GridFits, row, 3, DistributionName(d.chosen), false);
      ++row;
    }
    return;
  }
  if (duration >= int(result_->frequencies.size())) return;
  GridFits->setHorizontalHeaderLabels(
      {QStringLiteral("分布"), parameters, QStringLiteral("拟合均方差"), QStringLiteral("采用")});
  const DurationFrequency& d = result_->frequencies[std::size_t(duration)];
  GridFits->setRowCount(int(kDistributions.size()) + 1);
  int row = 0;
  for (Distribution k : kDistributions) {
    const FittedDistribution& f = d.fit(k);
    SetCell(GridFits, row, 0, DistributionName(k), false);
    SetCell(GridFits, row, 1, f.ParameterText(), false);
    SetCell(GridFits, row, 2, Fixed(f.rmse, 4));
    SetCell(GridFits, row, 3, k == d.chosen ? QStringLiteral("✓") : QString(), false);
    ++row;
  }
  SetCell(GridFits, row, 0, QStringLiteral("矩法（初值）"), false);
  SetCell(GridFits, row, 1,
          QStringLiteral("均值=%1 Cv=%2 Cs=%3")
              .arg(Fixed(d.moments.mean, 4), Fixed(d.moments.cv, 3), Fixed(d.moments.cs, 3)),
          false);
  SetCell(GridFits, row, 2, QString());
  SetCell(GridFits, row, 3, QString());
}

QChartView* TFormCompileFormula::currentChartView() const {
  return PageControl->currentIndex() == 1 && result_ && !result_->fromTable ? FrequencyChartView : IdfChartView;
}

QString TFormCompileFormula::suggestedName(const QString& what, const QString& suffix) const {
  const QString base = result_ ? QFileInfo(result_->sourceName).completeBaseName() : QString();
  return SafeFileName(base.isEmpty() ? what : QStringLiteral("%1(%2)").arg(what, base)) + suffix;
}

bool TFormCompileFormula::ExportXlsx(const QString& path) {
  if (!result_) return false;
  try {
    SaveCompilationXlsx(*result_, path);
  } catch (const NimbrelleError& e) {
    DesignUi::ShowError(this, e.message());
    return false;
  }
  return true;
}

bool TFormCompileFormula::ExportPng(const QString& path) {
  if (!result_) return false;
  const QByteArray bytes = CompileCharts::Png(currentChartView());
  if (bytes.isEmpty()) {
    DesignUi::ShowError(this, QStringLiteral("无法生成PNG图片"));
    return false;
  }
  return DesignUi::SaveBytes(this, path, bytes);
}

bool TFormCompileFormula::ExportSvg(const QString& path) {
  if (!result_) return false;
  const QByteArray bytes = CompileCharts::Svg(currentChartView());
  if (bytes.isEmpty()) {
    DesignUi::ShowError(this, QStringLiteral("无法生成SVG图片"));
    return false;
  }
  return DesignUi::SaveBytes(this, path, bytes);
}

void TFormCompileFormula::ButtonAddFormulaClick() {
  if (!result_ || !OnAddFormula) return;
  TFormulaObject record = result_->Record();
  record.A_title = EditTitle->text().trimmed();
  OnAddFormula(record);
}
