#include "design/ui/UnitBatchCalc.h"

#include "base/NimbrelleError.h"
#include "calc/ReportFont.h"
#include "common/ui/DesignUi.h"
#include "common/ui/FileDialogs.h"
#include "session/StormSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TFormBatchCalc::TFormBatchCalc(const AppPaths& paths, QWidget* parent) : QWidget(parent, Qt::Window), paths_(paths) {
  setObjectName(QStringLiteral("FormBatchCalc"));
  setWindowTitle(QStringLiteral("批量计算"));
  resize(960, 560);

  EditInput = new QLineEdit;
  EditInput->setObjectName(QStringLiteral("EditInput"));
  EditInput->setPlaceholderText(QStringLiteral("CSV文件，表头 province,city,formula,P,t,k,F,psi（UTF-8或GBK）"));
  EditOutput = new QLineEdit;
  EditOutput->setObjectName(QStringLiteral("EditOutput"));
  EditOutput->setPlaceholderText(QStringLiteral("结果CSV文件"));
  ButtonBrowseInput = new QPushButton(QStringLiteral("选择..."));
  ButtonBrowseInput->setObjectName(QStringLiteral("ButtonBrowseInput"));
  ButtonBrowseOutput = new QPushButton(QStringLiteral("选择..."));
  ButtonBrowseOutput->setObjectName(QStringLiteral("ButtonBrowseOutput"));
  ButtonRun = new QPushButton(QStringLiteral("开始计算"));
  ButtonRun->setObjectName(QStringLiteral("ButtonRun"));
  ButtonRun->setDefault(true);
  ButtonStop = new QPushButton(QStringLiteral("停止"));
  ButtonStop->setObjectName(QStringLiteral("ButtonStop"));
  ButtonStop->setEnabled(false);
  ProgressBar = new QProgressBar;
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setValue(0);
  LabelSummary = new QLabel(
      QStringLiteral("每行按主窗口的方法计算；某一行出错不影响其他行，原因写在“说明”列（结果文件的message列）。"));
  LabelSummary->setObjectName(QStringLiteral("LabelSummary"));
  LabelSummary->setWordWrap(true);
  GridResults = new QTableWidget;
  GridResults->setObjectName(QStringLiteral("GridResults"));
  GridResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GridResults->setAlternatingRowColors(true);
  GridResults->horizontalHeader()->setStretchLastSection(true);

  auto* files = new QGridLayout;
  files->addWidget(new QLabel(QStringLiteral("输入文件：")), 0, 0);
  files->addWidget(EditInput, 0, 1);
  files->addWidget(ButtonBrowseInput, 0, 2);
  files->addWidget(new QLabel(QStringLiteral("结果文件：")), 1, 0);
  files->addWidget(EditOutput, 1, 1);
  files->addWidget(ButtonBrowseOutput, 1, 2);
  auto* run = new QHBoxLayout;
  run->addWidget(ButtonRun);
  run->addWidget(ButtonStop);
  run->addWidget(ProgressBar, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(files);
  layout->addLayout(run);
  layout->addWidget(LabelSummary);
  layout->addWidget(GridResults, 1);

  connect(ButtonBrowseInput, &QPushButton::clicked, this, [this] {
    const QString path = FileDialogs::OpenFileName(this, QStringLiteral("选择输入文件"), EditInput->text(),
                                                   QStringLiteral("CSV文件 (*.csv);;所有文件 (*)"));
    if (path.isEmpty()) return;
    EditInput->setText(path);
    if (EditOutput->text().isEmpty()) {
      const QFileInfo info(path);
      EditOutput->setText(info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral("_结果.csv"));
    }
  });
  connect(ButtonBrowseOutput, &QPushButton::clicked, this, [this] {
    const QString path = FileDialogs::SaveFileName(this, QStringLiteral("保存结果"), EditOutput->text(),
                                                   QStringLiteral("CSV文件 (*.csv)"));
    if (!path.isEmpty()) EditOutput->setText(path);
  });
  connect(ButtonRun, &QPushButton::clicked, this,
          [this] { Run(EditInput->text().trimmed(), EditOutput->text().trimmed()); });
  connect(ButtonStop, &QPushButton::clicked, this, [this] { stopRequested_ = true; });
}

TFormBatchCalc::~TFormBatchCalc() = default;

bool TFormBatchCalc::Run(const QString& inputPath, const QString& outputPath) {
  if (running_) return false;
  if (inputPath.isEmpty() || outputPath.isEmpty()) {
    DesignUi::ShowError(this, QStringLiteral("请选择输入文件和结果文件"));
    return false;
  }
  if (QFileInfo(inputPath).absoluteFilePath() == QFileInfo(outputPath).absoluteFilePath()) {
    DesignUi::ShowError(this, QStringLiteral("结果文件不能是输入文件本身"));
    return false;
  }
  BatchInput input;
  try {
    input = ReadBatchFile(inputPath);
  } catch (const NimbrelleError& e) {
    DesignUi::ShowError(this, e.message());
    return false;
  }

  // A connection of its own to the same working database and custom file.
  StormSession session(paths_, ReportFontMeasure());
  const StormSession::OpenOutcome opened = session.OpenDatabase();
  if (opened.result != StormSession::OpenResult::Ok) {
    DesignUi::ShowError(this, opened.message.isEmpty() ? QStringLiteral("无法打开公式数据库") : opened.message);
    return false;
  }

  running_ = true;
  stopRequested_ = false;
  ButtonRun->setEnabled(false);
  ButtonStop->setEnabled(true);
  ProgressBar->setRange(0, int(input.rows.size()));
  ProgressBar->setValue(0);
  QElapsedTimer painted;
  painted.start();
  BatchCalculator calculator(session);
  const int failed = calculator.Run(input.rows, [&](int done, int total) {
    // Paint and listen for "停止" a few times a second, not after every row.
    if (painted.elapsed() > 50 || done == total) {
      ProgressBar->setValue(done);
      QCoreApplication::processEvents();
      painted.restart();
    }
    return !stopRequested_;
  });
  session.CloseDatabase();
  running_ = false;
  ButtonRun->setEnabled(true);
  ButtonStop->setEnabled(false);
  rows_ = std::move(input.rows);
  showRows();

  try {
    SaveBatchOutput(outputPath, rows_);
  } catch (const NimbrelleError& e) {
    DesignUi::ShowError(this, e.message());
    return false;
  }
  LabelSummary->setText(QStringLiteral("共%1行，成功%2行，失败%3行%4。结果已保存到：%5")
                            .arg(rows_.size())
                            .arg(int(rows_.size()) - failed)
                            .arg(failed)
                            .arg(stopRequested_ ? QStringLiteral("（已停止）") : QString())
                            .arg(outputPath));
  return true;
}

void TFormBatchCalc::showRows() {
  const QStringList headers = {QStringLiteral("省份"),    QStringLiteral("城市"), QStringLiteral("公式序号"),
                               QStringLiteral("P"),       QStringLiteral("t"),    QStringLiteral("k"),
                               QStringLiteral("F"),       QStringLiteral("ψ"),    QStringLiteral("q (L/(s·ha))"),
                               QStringLiteral("Q (L/s)"), QStringLiteral("说明"), QStringLiteral("所用公式"),
                               QStringLiteral("公式")};
  GridResults->clear();
  GridResults->setColumnCount(int(headers.size()));
  GridResults->setHorizontalHeaderLabels(headers);
  // The window shows the first rows; the file holds them all.
  const int shown = int(std::min<std::size_t>(rows_.size(), 5000));
  GridResults->setRowCount(shown);
  const QColor failedColour(0xFF, 0xE4, 0xE1);
  for (int i = 0; i < shown; ++i) {
    const BatchRow& r = rows_[std::size_t(i)];
    const QStringList cells = {r.province, r.city,    r.formula,      r.p,          r.t, r.k, r.f, r.psi, r.q,
                               r.flow,     r.message, r.formulaTitle, r.formulaText};
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (!r.ok) item->setBackground(failedColour);
      GridResults->setItem(i, c, item);
    }
  }
  GridResults->resizeColumnsToContents();
}
