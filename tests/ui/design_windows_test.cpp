// The design windows opened from the menu "工具(&T)" as a user opens them:
// they show the city chosen in the main window, their numbers are the
// report's, and their files open in other programs.
#include "WindowTestSupport.h"
#include "base/WindowPlacement.h"
#include "design/ui/UnitBatchCalc.h"
#include "design/ui/UnitDesignStorm.h"
#include "design/ui/UnitIdfCurves.h"
#include "design/ui/UnitIntensityTable.h"
#include "session/SettingsFile.h"
#include "session/WindowGeometry.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <algorithm>
#include <cmath>

using namespace WindowTest;

namespace {

void ChooseCity(Window& w, const QString& province, const QString& city) {
  ClickRow(w.ListBoxProvince, RowOf(w.ListBoxProvince, province));
  ClickRow(w.ListBoxCity, RowOf(w.ListBoxCity, city));
  ASSERT_EQ(w.ListBoxCity->currentItem()->text(), city);
}

void Trigger(Window& w, const char* name) {
  auto* action = w->findChild<QAction*>(QString::fromLatin1(name));
  ASSERT_NE(action, nullptr) << name;
  action->trigger();
  QTest::qWait(30);
}

TEST(DesignWindows, TableFromTheMenuShowsTheChosenCityWithTheReportsQ) {
  Window w;
  w.Start();
  ChooseCity(w, QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  ASSERT_TRUE(w.Memo_Result->toPlainText().contains(QStringLiteral("暴雨强度q = 318.872(L/S.ha)")));
  Trigger(w, "Menu_IntensityTable");
  TFormIntensityTable* t = w->intensityTableWindow();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->isVisible());
  EXPECT_TRUE(t->windowTitle().contains(QStringLiteral("北京-北京(经典版)")));
  // P 2 is the second column, t 10 the second row.
  EXPECT_EQ(t->GridQ->horizontalHeaderItem(1)->text(), QStringLiteral("P=2年"));
  EXPECT_EQ(t->GridQ->verticalHeaderItem(1)->text(), QStringLiteral("t=10分钟"));
  EXPECT_EQ(t->GridQ->item(1, 1)->text(), QStringLiteral("318.872"));

  // Another list, typed and confirmed.
  t->EditPeriods->setText(QStringLiteral("2,5"));
  t->EditDurations->setText(QStringLiteral("10"));
  ASSERT_TRUE(t->ButtonCalculateClick());
  EXPECT_EQ(t->GridQ->columnCount(), 2);
  EXPECT_EQ(t->GridQ->item(0, 1)->text(), QStringLiteral("401.587"));

  // The main window is untouched by the table.
  EXPECT_TRUE(w.Memo_Result->toPlainText().contains(QStringLiteral("暴雨强度q = 318.872(L/S.ha)")));

  QTemporaryDir dir;
  ASSERT_TRUE(t->ExportCsv(dir.path() + QStringLiteral("/t.csv")));
  QFile csv(dir.path() + QStringLiteral("/t.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  EXPECT_TRUE(csv.readAll().startsWith("\xEF\xBB\xBF"));
  ASSERT_TRUE(t->ExportXlsx(dir.path() + QStringLiteral("/t.xlsx")));
  QFile xlsx(dir.path() + QStringLiteral("/t.xlsx"));
  ASSERT_TRUE(xlsx.open(QIODevice::ReadOnly));
  EXPECT_TRUE(xlsx.readAll().startsWith("PK\x03\x04"));
}

TEST(DesignWindows, CurvesFromTheMenuDrawOneCurvePerReturnPeriodAndExport) {
  Window w;
  w.Start();
  ChooseCity(w, QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  Trigger(w, "Menu_IdfCurves");
  TFormIdfCurves* c = w->idfCurvesWindow();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->windowTitle().contains(QStringLiteral("北京-北京(经典版)")));
  ASSERT_EQ(c->curves().size(), 8u);
  // The curve passes through the report's value at t 10.
  for (const auto& p : c->curves()[1].segments.at(0))
    if (p.t == 10) EXPECT_NEAR(p.q, 318.872, 0.0005);
  int lines = 0;
  for (auto* s : c->chart()->series()) lines += qobject_cast<QLineSeries*>(s) ? 1 : 0;
  EXPECT_EQ(lines, 8);

  c->CheckLogAxes->setChecked(true);  // redraws
  EXPECT_EQ(c->curves().size(), 8u);
  QTemporaryDir dir;
  ASSERT_TRUE(c->ExportPng(dir.path() + QStringLiteral("/c.png")));
  ASSERT_TRUE(c->ExportSvg(dir.path() + QStringLiteral("/c.svg")));
  QFile svg(dir.path() + QStringLiteral("/c.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  const QByteArray svgText = svg.readAll();
  EXPECT_TRUE(svgText.contains("<svg"));
  // Every text names concrete families: a renderer that does not know Qt's
  // "Sans Serif" alias would otherwise drop the Chinese titles. Chinese runs
  // name the Chinese families, Latin runs the one the window drew them in.
  const QByteArray chinese =
      "font-family=\"'Noto Sans CJK SC', 'WenQuanYi Micro Hei', 'Microsoft YaHei', 'PingFang SC', sans-serif\"";
  EXPECT_GT(svgText.count(chinese), 0);
  EXPECT_EQ(svgText.count("font-family="),
            svgText.count(chinese) + svgText.count("', sans-serif\"") - svgText.count("'PingFang SC', sans-serif\""));
  EXPECT_FALSE(svgText.contains("Sans Serif"));
  QImage png(dir.path() + QStringLiteral("/c.png"));
  EXPECT_FALSE(png.isNull());
}

// A log value axis labels only the powers of its base: its range must hold
// at least two of them, or the reader sees one number on the whole axis.
// The curves as an SVG file: its texts at the sizes the window draws them
// (a generator at another resolution shrank them and left gaps between the
// Chinese and the Latin runs of every label), the Latin runs in the window's
// family, and ten curves in well under 300 kB.
TEST(DesignWindows, CurvesAsSvgKeepTheWindowsTextSizesAndStaySmall) {
  Window w;
  w.Start();
  ChooseCity(w, QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  Trigger(w, "Menu_IdfCurves");
  TFormIdfCurves* c = w->idfCurvesWindow();
  ASSERT_NE(c, nullptr);
  c->EditPeriods->setText(QStringLiteral("1,2,3,5,10,20,30,50,100,200"));
  ASSERT_TRUE(c->ButtonDrawClick());
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/c.svg");
  ASSERT_TRUE(c->ExportSvg(path));
  EXPECT_LT(QFileInfo(path).size(), 300 * 1024);
  EXPECT_TRUE(QSvgRenderer(path).isValid());

  QAbstractAxis* x = c->chart()->axes(Qt::Horizontal).value(0);
  ASSERT_NE(x, nullptr);
  const int titlePixels = QFontInfo(x->titleFont()).pixelSize();
  const int labelPixels = QFontInfo(x->labelsFont()).pixelSize();
  const QString latinFamily = QFontInfo(x->labelsFont()).family();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader svg(&file);
  int texts = 0;
  bool sawTitle = false;
  while (!svg.atEnd()) {
    if (svg.readNext() != QXmlStreamReader::StartElement || svg.name() != QLatin1String("text")) continue;
    const QString size = svg.attributes().value(QStringLiteral("font-size")).toString();
    const QString family = svg.attributes().value(QStringLiteral("font-family")).toString();
    const QString content = svg.readElementText();
    ++texts;
    if (content == QStringLiteral("降雨历时")) {
      sawTitle = true;
      EXPECT_EQ(size.toDouble(), titlePixels) << "the axis title at the window's size";
    }
    if (content == QStringLiteral("180")) {
      EXPECT_EQ(size.toDouble(), labelPixels) << "an axis label";
    }
    const bool hasChinese =
        std::any_of(content.begin(), content.end(), [](QChar ch) { return ch.unicode() >= 0x2E80; });
    if (!hasChinese && !content.trimmed().isEmpty()) {
      EXPECT_TRUE(family.startsWith(QStringLiteral("'%1'").arg(latinFamily)))
          << content.toStdString() << " " << family.toStdString();
    }
  }
  EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
  EXPECT_GT(texts, 20);
  EXPECT_TRUE(sawTitle);
}

TEST(DesignWindows, LogAxesOfTheCurvesCarryAtLeastTwoLabelledValues) {
  Window w;
  w.Start();
  ChooseCity(w, QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  Trigger(w, "Menu_IdfCurves");
  TFormIdfCurves* c = w->idfCurvesWindow();
  ASSERT_NE(c, nullptr);
  c->CheckLogAxes->setChecked(true);
  for (int quantity : {0, 1}) {
    c->ComboQuantity->setCurrentIndex(quantity);
    c->CheckLogAxes->setChecked(false);
    c->CheckLogAxes->setChecked(true);
    for (QAbstractAxis* a : c->chart()->axes()) {
      auto* axis = qobject_cast<QLogValueAxis*>(a);
      ASSERT_NE(axis, nullptr);
      // As the axis places its labels: no allowance for rounding.
      const double first = std::ceil(std::log(axis->min()) / std::log(10.0));
      const double last = std::floor(std::log(axis->max()) / std::log(10.0));
      EXPECT_GE(last - first, 1) << quantity << " " << axis->min() << ".." << axis->max();
    }
  }
}

TEST(DesignWindows, StormFromTheMenuStartsFromTheMainWindowsPeriodAndOffersThePublishedR) {
  Window w;
  w.Start();
  ChooseCity(w, QStringLiteral("河南"), QStringLiteral("郑州"));
  w.EditRepeatYear->setText(QStringLiteral("5"));
  Trigger(w, "Menu_DesignStorm");
  TFormDesignStorm* s = w->designStormWindow();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->EditPeriod->text(), QStringLiteral("5"));
  EXPECT_TRUE(s->LabelOfficialRatio->text().contains(QStringLiteral("0.433")));
  ASSERT_TRUE(s->hasStorm());
  EXPECT_DOUBLE_EQ(s->storm().peakRatio, 0.433);
  EXPECT_NEAR(s->storm().totalDepth(), s->storm().cumulativeDepth.back(), 1e-9);
  EXPECT_TRUE(s->SwmmText().startsWith(QStringLiteral("[RAINGAGES]")));
  QTemporaryDir dir;
  ASSERT_TRUE(s->ExportSwmm(dir.path() + QStringLiteral("/s.inp")));
}

// Message boxes that come up while it lives, recorded and closed (a box the
// program should not show would otherwise wait for a click forever).
struct BoxWatch {
  QStringList texts;
  QTimer timer;
  BoxWatch() {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts << box->text();
        box->done(QMessageBox::Ok);
      }
    });
    timer.start();
  }
};

// A return period from the main window (or a duration kept from before) for
// which the city has no formula: the window opens all the same and says why
// in its status line, and the user mends the entry there.
TEST(DesignWindows, StormWindowOpensWithAnEntryOutOfRangeAndSaysWhyInside) {
  Window w;
  w.Start();
  ChooseCity(w, QStringLiteral("北京"), QStringLiteral("北京"));
  w.EditRepeatYear->setText(QStringLiteral("1000"));
  BoxWatch boxes;
  Trigger(w, "Menu_DesignStorm");
  QTest::qWait(100);
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'\n').toStdString();
  TFormDesignStorm* s = w->designStormWindow();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->isVisible());
  EXPECT_FALSE(s->hasStorm());
  EXPECT_EQ(s->EditPeriod->text(), QStringLiteral("1000"));
  EXPECT_TRUE(s->LabelSummary->text().contains(QStringLiteral("P=1000年、t=120分钟没有暴雨强度：没有对应的公式")))
      << s->LabelSummary->text().toStdString();
  EXPECT_FALSE(s->ButtonCsv->isEnabled());

  s->EditPeriod->setText(QStringLiteral("5"));
  QTest::keyClick(s->EditPeriod, Qt::Key_Return);
  EXPECT_TRUE(s->hasStorm());
  EXPECT_FALSE(s->LabelSummary->text().contains(QStringLiteral("出错")));
  EXPECT_TRUE(boxes.texts.isEmpty());

  // A duration kept from the last city, too long for this one.
  s->SpinDuration->setValue(1440);
  ChooseCity(w, QStringLiteral("湖南"), QStringLiteral("长沙"));
  QTest::qWait(30);
  EXPECT_TRUE(s->windowTitle().contains(QStringLiteral("湖南-长沙"))) << "the window follows the city chosen";
  EXPECT_FALSE(s->hasStorm());
  EXPECT_TRUE(s->LabelSummary->text().contains(QStringLiteral("t=1440分钟没有暴雨强度")));
  s->SpinDuration->setValue(120);
  s->ButtonBuild->click();
  EXPECT_TRUE(s->hasStorm());
  EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST(DesignWindows, StormWindowFollowsTheCityAndWrapsALongTitle) {
  Window w;
  w.Start();
  ChooseCity(w, QStringLiteral("河南"), QStringLiteral("郑州"));
  Trigger(w, "Menu_DesignStorm");
  TFormDesignStorm* s = w->designStormWindow();
  ASSERT_NE(s, nullptr);
  s->EditPeriod->setText(QStringLiteral("3"));
  // The window keeps its own return period when the main window's city changes.
  ChooseCity(w, QStringLiteral("广东"), QStringLiteral("广州从化区(单一重现期)"));
  QTest::qWait(30);
  EXPECT_TRUE(s->windowTitle().contains(QStringLiteral("广州从化区(单一重现期)")));
  EXPECT_EQ(s->EditPeriod->text(), QStringLiteral("3"));
  // Typing in the main window is no city change: nothing is rebuilt.
  const QString title = s->windowTitle();
  QTest::keyClick(w.EditStormTime, Qt::Key_Right);
  EXPECT_EQ(s->windowTitle(), title);

  // Narrow, the chart's title goes on two lines instead of being cut.
  s->resize(s->minimumSizeHint().width(), s->height());
  QTest::qWait(50);
  auto* chart = s->ChartView->chart();
  if (s->hasStorm()) {
    const QString one = chart->title();
    EXPECT_TRUE(one.contains(QStringLiteral("<br>"))) << one.toStdString();
    for (const QString& line : one.split(QStringLiteral("<br>")))
      EXPECT_LE(QFontMetrics(chart->titleFont()).horizontalAdvance(QTextDocumentFragment::fromHtml(line).toPlainText()),
                chart->size().width())
          << line.toStdString();
  } else {
    ADD_FAILURE() << s->LabelSummary->text().toStdString();
  }
}

TEST(DesignWindows, BatchFromTheMenuCalculatesAFileAndKeepsGoingPastBadRows) {
  Window w;
  w.Start();
  Trigger(w, "Menu_BatchCalc");
  TFormBatchCalc* b = w->batchCalcWindow();
  ASSERT_NE(b, nullptr);
  QTemporaryDir dir;
  const QString in = dir.path() + QStringLiteral("/in.csv");
  QFile file(in);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral(
                 "province,city,formula,P,t,k,F,psi\n北京,没有,,2,10,1,500,0.65\n北京,北京(经典版),,2,10,1,500,0.65\n")
                 .toUtf8());
  file.close();
  ASSERT_TRUE(b->Run(in, dir.path() + QStringLiteral("/out.csv")));
  ASSERT_EQ(b->rows().size(), 2u);
  EXPECT_FALSE(b->rows()[0].ok);
  EXPECT_EQ(b->rows()[1].q, QStringLiteral("318.872"));
  EXPECT_EQ(b->GridResults->rowCount(), 2);
  EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/out.csv")));
}

}  // namespace

TEST(DesignWindows, ToolWindowsOpenBesideTheMainWindowAndComeBackWhereTheyWereLeft) {
  Window w;
  w.Start();
  ChooseCity(w, QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  const QRect screen = w->screen()->availableGeometry();
  const char* const menus[] = {"Menu_IdfCurves", "Menu_IntensityTable", "Menu_DesignStorm", "Menu_BatchCalc"};
  auto windowOf = [&w](int i) -> QWidget* {
    const QWidget* const windows[] = {w->idfCurvesWindow(), w->intensityTableWindow(), w->designStormWindow(),
                                      w->batchCalcWindow()};
    return const_cast<QWidget*>(windows[i]);
  };
  std::vector<QRect> placed;
  for (int i = 0; i < 4; ++i) {
    Trigger(w, menus[i]);
    QWidget* tool = windowOf(i);
    ASSERT_NE(tool, nullptr) << menus[i];
    const QRect outer = tool->frameGeometry();
    EXPECT_TRUE(screen.contains(outer)) << menus[i];
    // Each on a spot of its own, never on one another.
    for (const QRect& other : placed) EXPECT_NE(outer.topLeft(), other.topLeft()) << menus[i];
    placed.push_back(outer);
  }
  // The user moves two of them and closes one; the places outlive the run.
  w->idfCurvesWindow()->setGeometry(37, 45, 610, 480);
  w->idfCurvesWindow()->close();
  w->batchCalcWindow()->setGeometry(300, 200, 420, 300);
  QTest::qWait(30);
  const QRect curves = w->idfCurvesWindow()->geometry();
  const QRect batch = w->batchCalcWindow()->geometry();
  // A size the storm window can take (its controls set a minimum width).
  const QSize stormSize = w->designStormWindow()->size();
  w.form.reset();

  {
    SettingsFile ini(w.dataDir.path() + QStringLiteral("/quillot/Nimbrelle/options.ini"));
    ini.load();
    ASSERT_TRUE(WindowPlacement::ReadGeometry(ini, QStringLiteral("强度-历时曲线")));
    // A place on a screen that has gone since.
    WindowPlacement::WriteGeometry(ini, QStringLiteral("设计暴雨雨型"),
                                   QRect(QPoint(screen.right() + 2000, 100), stormSize));
    ini.save();
  }
  w.form = std::make_unique<TFormStormCalc>(w.appDir.path(), w.dataDir.path());
  w.form->setMessageSink([&w](QMessageBox::Icon icon, const QString& caption, const QString& text) {
    w.messages.push_back({icon, caption, text});
  });
  w.Start();
  ChooseCity(w, QStringLiteral("北京"), QStringLiteral("北京(经典版)"));
  for (int i = 0; i < 4; ++i) Trigger(w, menus[i]);
  EXPECT_EQ(w->idfCurvesWindow()->geometry(), curves);
  EXPECT_EQ(w->batchCalcWindow()->geometry(), batch);
  EXPECT_TRUE(screen.contains(w->designStormWindow()->frameGeometry()));
  EXPECT_EQ(w->designStormWindow()->size(), stormSize);
  EXPECT_TRUE(w.messages.empty());
}
