/*
 * Calculates a table of rainfall values for lists of return periods and durations and shows it in
 * four tabs: q, i, H and the formula used. LoadCity takes over an engine and calculates at once;
 * the button and the Enter key repeat this for the lists entered. ButtonCalculateClick builds
 * table_ and fillGrids displays it. Both exports write table_, not the entries, so they give the
 * last table that was calculated successfully.
 */
#include "design/ui/UnitIntensityTable.h"

#include "base/NimbrelleError.h"
#include "calc/CalcText.h"
#include "common/CsvText.h"
#include "common/ui/DesignUi.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using CalcText::G;

namespace {
// The grid has no parent yet; it gets one when addTab puts it into the tab widget. Cells cannot be
// edited, as they only display table_.
QTableWidget* makeGrid(const char* name) {
  auto* grid = new QTableWidget;
  grid->setObjectName(QString::fromLatin1(name));
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setAlternatingRowColors(true);
  grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  grid->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  return grid;
}
}  // namespace

// Creates the controls with default lists but calculates nothing, since there is no engine before
// LoadCity.
TFormIntensityTable::TFormIntensityTable(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormIntensityTable"));
  setWindowTitle(QStringLiteral("暴雨强度查算表"));
  resize(940, 700);

  EditPeriods = new QLineEdit(NumberListText(DefaultReturnPeriods()));
  EditPeriods->setObjectName(QStringLiteral("EditPeriods"));
  EditDurations = new QLineEdit(NumberListText(DefaultDurations()));
  EditDurations->setObjectName(QStringLiteral("EditDurations"));
  ButtonCalculate = new QPushButton(QStringLiteral("计算"));
  ButtonCalculate->setObjectName(QStringLiteral("ButtonCalculate"));
  ButtonCalculate->setDefault(true);
  ButtonCsv = new QPushButton(QStringLiteral("导出CSV..."));
  ButtonCsv->setObjectName(QStringLiteral("ButtonCsv"));
  ButtonXlsx = new QPushButton(QStringLiteral("导出Excel..."));
  ButtonXlsx->setObjectName(QStringLiteral("ButtonXlsx"));

  auto* controls = new QGridLayout;
  controls->addWidget(new QLabel(QStringLiteral("重现期P(年)：")), 0, 0);
  controls->addWidget(EditPeriods, 0, 1);
  controls->addWidget(ButtonCalculate, 0, 2);
  controls->addWidget(new QLabel(QStringLiteral("降雨历时t(分钟)：")), 1, 0);
  controls->addWidget(EditDurations, 1, 1);
  auto* exports = new QHBoxLayout;
  exports->addWidget(ButtonCsv);
  exports->addWidget(ButtonXlsx);
  controls->addLayout(exports, 1, 2);
  controls->setColumnStretch(1, 1);

  LabelHeader = new QLabel;
  LabelHeader->setObjectName(QStringLiteral("LabelHeader"));
  LabelHeader->setWordWrap(true);
  LabelHeader->setTextInteractionFlags(Qt::TextSelectableByMouse);
  LabelHeader->setFrameShape(QFrame::StyledPanel);
  LabelHeader->setMargin(4);

  Tabs = new QTabWidget;
  Tabs->setObjectName(QStringLiteral("Tabs"));
  GridQ = makeGrid("GridQ");
  GridI = makeGrid("GridI");
  GridH = makeGrid("GridH");
  GridFormula = makeGrid("GridFormula");
  // The order of the tabs matters: fillGrids shows or hides the formula tab by its index, 3.
  Tabs->addTab(GridQ, QStringLiteral("暴雨强度q (L/(s·ha))"));
  Tabs->addTab(GridI, QStringLiteral("降雨强度i (mm/min)"));
  Tabs->addTab(GridH, QStringLiteral("降雨量H (mm)"));
  Tabs->addTab(GridFormula, QStringLiteral("所用公式"));

  MemoNotes = new QPlainTextEdit;
  MemoNotes->setObjectName(QStringLiteral("MemoNotes"));
  MemoNotes->setReadOnly(true);
  MemoNotes->setMaximumHeight(56);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(controls);
  layout->addWidget(LabelHeader);
  layout->addWidget(Tabs, 1);
  layout->addWidget(MemoNotes);

  connect(ButtonCalculate, &QPushButton::clicked, this, [this] { ButtonCalculateClick(); });
  for (QLineEdit* e : {EditPeriods, EditDurations})
    connect(e, &QLineEdit::returnPressed, this, [this] { ButtonCalculateClick(); });
  // Asked anew at each export, so it names the city loaded at that time, or none before the first
  // LoadCity.
  const auto city = [this]() -> std::optional<DesignUi::ShownCity> {
    if (!(engine_)) return std::nullopt;
    return DesignUi::ShownCity{engine_->province(), engine_->city()};
  };
  DesignUi::ConnectExport(ButtonCsv, {"导出CSV", "暴雨强度查算表", ".csv", "CSV文件 (*.csv)"}, city,
                          [this](const QString& path) { return ExportCsv(path); });
  DesignUi::ConnectExport(ButtonXlsx, {"导出Excel", "暴雨强度查算表", ".xlsx", "Excel工作簿 (*.xlsx)"}, city,
                          [this](const QString& path) { return ExportXlsx(path); });
}

TFormIntensityTable::~TFormIntensityTable() = default;

// The engine must not be null. The lists entered stay as they are, so a new city is calculated for
// the same periods and durations.
void TFormIntensityTable::LoadCity(std::unique_ptr<IntensityEngine> engine) {
  engine_ = std::move(engine);
  setWindowTitle(QStringLiteral("暴雨强度查算表 - %1-%2").arg(engine_->province(), engine_->city()));
  ButtonCalculateClick();
}

// table_ is assigned only when the whole table has been built. After an error the earlier table
// stays, both in the grids and for the exports.
bool TFormIntensityTable::ButtonCalculateClick() {
  if (!engine_) return false;
  try {
    const std::vector<double> periods = ParseNumberList(EditPeriods->text(), QStringLiteral("重现期"));
    const std::vector<double> durations = ParseNumberList(EditDurations->text(), QStringLiteral("降雨历时"));
    // At the limits the table has 50 × 500 = 25000 cells, and fillGrids creates an item for each
    // of them in four grids.
    if (periods.size() > 50 || durations.size() > 500)
      throw NimbrelleError(QStringLiteral("查算表最多50个重现期、500个历时"));
    table_ = BuildIntensityTable(*engine_, periods, durations);
  } catch (const NimbrelleError& e) {
    DesignUi::ShowError(this, e.message());
    return false;
  }
  fillGrids();
  return true;
}

// Periods run across and durations down. The grids are filled from scratch each time, because the
// new lists can differ in length from the old ones.
void TFormIntensityTable::fillGrids() {
  LabelHeader->setText(table_.headerLines().join(u'\n'));
  QStringList columns;
  for (double p : table_.periods) columns << QStringLiteral("P=%1年").arg(G(p));
  QStringList rows;
  for (double t : table_.durations) rows << QStringLiteral("t=%1分钟").arg(G(t));
  const QColor empty(0xEE, 0xEE, 0xEE);
  // Counts along with the loop below and decides what a cell shows: 0 is q, 1 is i, 2 is H and 3
  // the formula. It must keep to the order of the grids in that list.
  int g = 0;
  for (QTableWidget* grid : {GridQ, GridI, GridH, GridFormula}) {
    grid->clear();
    grid->setColumnCount(int(columns.size()));
    grid->setRowCount(int(rows.size()));
    // Labels are set only for columns and rows that exist, so the counts come first; clear() has
    // removed the old labels.
    grid->setHorizontalHeaderLabels(columns);
    grid->setVerticalHeaderLabels(rows);
    for (std::size_t j = 0; j < table_.durations.size(); ++j) {
      for (std::size_t i = 0; i < table_.periods.size(); ++i) {
        // cell() takes the period first, while setItem below takes the row first, which is the
        // duration; hence the swapped indices.
        const IntensityPoint& c = table_.cell(i, j);
        const double t = table_.durations[j];
        QString text;
        // H is a depth, so it needs the duration besides the intensity. A cell without a value
        // stays blank here, and its grey background and tooltip give the reason.
        if (c.ok) text = g == 0 ? QText(c) : g == 1 ? IText(c) : g == 2 ? HText(c, t) : ShortFormulaTitle(c);
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(g == 3 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignRight | Qt::AlignVCenter));
        if (c.ok) {
          item->setToolTip(c.formulaTitle + QStringLiteral("\n") + c.formula);
        } else {
          item->setBackground(empty);
          item->setToolTip(c.message);
        }
        grid->setItem(int(j), int(i), item);
      }
    }
    ++g;
  }
  // With a fixed formula this tab would repeat the same title in every cell that has a value, so
  // it is shown only for automatic cities.
  Tabs->setTabVisible(3, engine_ && engine_->automatic());
  const QStringList notes = table_.notes();
  MemoNotes->setPlainText(notes.isEmpty() ? QStringLiteral("所有格子都有数值。")
                                          : QStringLiteral("灰色格子没有数值：\n") + notes.join(u'\n'));
}

// Returns false without a message when nothing has been calculated yet.
bool TFormIntensityTable::ExportCsv(const QString& path) {
  if (table_.cells.empty()) return false;
  return DesignUi::SaveBytes(this, path, CsvText::EncodeWithBom(table_.GridCsv()));
}

bool TFormIntensityTable::ExportXlsx(const QString& path) {
  if (table_.cells.empty()) return false;
  try {
    // Writes the file itself and reports failure by an exception, which is turned here into the
    // error box and the false that ExportCsv gets from SaveBytes.
    table_.SaveXlsx(path);
  } catch (const NimbrelleError& e) {
    DesignUi::ShowError(this, e.message());
    return false;
  }
  return true;
}
