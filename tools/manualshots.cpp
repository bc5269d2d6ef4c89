// manualshots OUTDIR [RESDIR]: starts the main window offscreen with the
// embedded database, walks it through the states the user manual shows and
// saves each as OUTDIR/<name>.png, so the manual's pictures always show this
// program. RESDIR holds the area pictures the build drew; they go into the
// program folder the window runs from, as an installation has them.
// Run with QT_SCALE_FACTOR=2 for pictures sharp enough for print.
#include "app/ui/UnitMyHint.h"
#include "app/ui/UnitStormCalc.h"
#include "browse/ui/UnitAreaDefine.h"
#include "compile/ui/UnitCompileFormula.h"
#include "design/ui/UnitDesignStorm.h"
#include "design/ui/UnitIdfCurves.h"
#include "design/ui/UnitIntensityTable.h"
#include "edit/ui/UnitAddModifyFormula.h"
#include "update/ui/UnitAbout.h"
#include "update/ui/UnitUpdate.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QString outDir;
int failures = 0;

void settle(int ms = 60) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

// The picture of a top-level window with a plain caption bar over it, the
// way a user sees it on the desktop.
QImage framed(QWidget* window) {
  QPixmap body = window->grab();
  const qreal dpr = body.devicePixelRatio();
  body.setDevicePixelRatio(1);  // drawn pixel for pixel below
  const int w = body.width();
  const int bar = qRound(26 * dpr);
  const int border = qRound(1 * dpr);
  QImage image(w + 2 * border, body.height() + bar + border, QImage::Format_RGB32);
  image.fill(QColor(0x8a, 0x96, 0xa8));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRect(border, border, w, bar - border), QColor(0xee, 0xf1, 0xf6));
  const QIcon icon = window->windowIcon();
  const int iconSize = qRound(16 * dpr);
  icon.paint(&p, QRect(border + qRound(6 * dpr), (bar - iconSize) / 2, iconSize, iconSize));
  QFont font = window->font();
  font.setPixelSize(qRound(12 * dpr));
  p.setFont(font);
  p.setPen(QColor(0x20, 0x20, 0x20));
  p.drawText(QRect(border + qRound(28 * dpr), 0, w - qRound(80 * dpr), bar), Qt::AlignVCenter | Qt::AlignLeft,
             window->windowTitle());
  // Minimise and close marks.
  QPen pen(QColor(0x40, 0x40, 0x40), 1.2 * dpr);
  p.setPen(pen);
  const int cy = bar / 2;
  const int right = border + w - qRound(14 * dpr);
  const int r = qRound(4 * dpr);
  p.drawLine(right - r, cy - r, right + r, cy + r);
  p.drawLine(right - r, cy + r, right + r, cy - r);
  const int minX = right - qRound(26 * dpr);
  p.drawLine(minX - r, cy + r, minX + r, cy + r);
  p.drawPixmap(border, bar, body);
  p.end();
  return image;
}

void save(const QImage& image, const QString& name) {
  const QString path = outDir + u'/' + name + QStringLiteral(".png");
  if (!image.save(path)) {
    std::fprintf(stderr, "manualshots: cannot write %s\n", qPrintable(path));
    ++failures;
  }
}

bool choose(QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->text() == text) {
      list->setCurrentRow(i);  // runs the choice, as a click does
      settle();
      return true;
    }
  }
  std::fprintf(stderr, "manualshots: no list item %s\n", qPrintable(text));
  ++failures;
  return false;
}

// A control of the main window, by its object name.
template <class T>
T* control(TFormStormCalc& w, const char* name) {
  return w.findChild<T*>(QString::fromLatin1(name));
}

// Types a value into an input edit; the key release recalculates.
void type(QLineEdit* edit, const QString& value) {
  edit->setText(value);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_0, Qt::NoModifier, QStringLiteral("0"));
  QApplication::sendEvent(edit, &release);
  settle();
}

void setInputs(TFormStormCalc& w, const QString& p, const QString& t, const QString& k, const QString& f,
               const QString& psi) {
  type(control<QLineEdit>(w, "EditRepeatYear"), p);
  type(control<QLineEdit>(w, "EditStormTime"), t);
  type(control<QLineEdit>(w, "EditFlowK"), k);
  type(control<QLineEdit>(w, "EditFlowArea"), f);
  type(control<QLineEdit>(w, "EditRunoffCoefficient"), psi);
}

// The main window with the borderless area window against its right edge,
// both tops level, as the user sees them side by side.
QImage besideMainWindow(TFormStormCalc& main, QWidget* area) {
  const QImage left = framed(&main);
  QPixmap right = area->grab();
  right.setDevicePixelRatio(1);
  const int border = qRound(right.width() / double(area->width()));  // one logical pixel
  QImage image(left.width() + right.width() + 2 * border, std::max(left.height(), right.height() + 2 * border),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.drawImage(0, 0, left);
  p.fillRect(QRect(left.width(), 0, right.width() + 2 * border, right.height() + 2 * border), QColor(0x8a, 0x96, 0xa8));
  p.drawPixmap(left.width() + border, border, right);
  p.end();
  return image;
}

// Runs a menu item of the main window as a click on it does.
void trigger(TFormStormCalc& w, const char* name) {
  auto* action = w.findChild<QAction*>(QString::fromLatin1(name));
  if (!action) {
    std::fprintf(stderr, "manualshots: no menu item %s\n", name);
    ++failures;
    return;
  }
  action->trigger();
  settle(200);
}

// A design window the menu opened, at a size that fits the page, without
// a caret in its lists; closed afterwards.
void shootDesignWindow(QWidget* designWindow, QSize size, const char* name) {
  if (!designWindow) {
    std::fprintf(stderr, "manualshots: the menu opened no window for %s\n", name);
    ++failures;
    return;
  }
  designWindow->resize(size);
  designWindow->setFocus();
  settle(300);
  save(framed(designWindow), QString::fromLatin1(name));
  designWindow->close();
}

// The area pictures of the build, copied into the program folder's res.
void copyAreaPictures(const QString& from, const QString& appDir) {
  const QDir source(from);
  QDir(appDir).mkpath(QStringLiteral("res"));
  for (const QString& name : source.entryList({QStringLiteral("*.png")}, QDir::Files)) {
    if (!QFile::copy(source.filePath(name), appDir + QStringLiteral("/res/") + name)) {
      std::fprintf(stderr, "manualshots: cannot copy %s\n", qPrintable(name));
      ++failures;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Nimbrelle"));
  if (argc < 2) {
    std::fprintf(stderr, "usage: manualshots OUTDIR [RESDIR]\n");
    return 2;
  }
  outDir = QString::fromLocal8Bit(argv[1]);

  // A fresh program folder and user profile: the pictures show the program
  // as installed, without anybody's last state or custom formulas.
  QTemporaryDir appDir;
  QTemporaryDir dataDir;
  if (argc > 2) copyAreaPictures(QString::fromLocal8Bit(argv[2]), appDir.path());
  TFormStormCalc window(appDir.path(), dataDir.path());
  window.setMessageSink([](QMessageBox::Icon, const QString&, const QString& text) {
    std::fprintf(stderr, "manualshots: message %s\n", qPrintable(text));
    ++failures;
  });
  window.show();
  QElapsedTimer started;
  started.start();
  while (!window.startedUp() && started.elapsed() < 20000) settle(20);
  if (!window.startedUp()) {
    std::fprintf(stderr, "manualshots: the window did not start\n");
    return 1;
  }
  settle(200);

  // An ordinary city with two formulas split by duration.
  choose(control<QListWidget>(window, "ListBoxProvince"), QStringLiteral("北京"));
  choose(control<QListWidget>(window, "ListBoxCity"), QStringLiteral("北京"));
  setInputs(window, QStringLiteral("3"), QStringLiteral("15"), QStringLiteral("1"), QStringLiteral("20000"),
            QStringLiteral("0.6"));
  save(framed(&window), QStringLiteral("main"));

  // The same city with its area picture beside the window.
  if (argc > 2) {
    if (window.areaDefineWindow() && window.areaDefineWindow()->isVisible())
      save(besideMainWindow(window, window.areaDefineWindow()), QStringLiteral("areamap"));
    else {
      std::fprintf(stderr, "manualshots: the area window of 北京 is not shown\n");
      ++failures;
    }
  }

  // Guangzhou: interval formulas chosen by P and t.
  choose(control<QListWidget>(window, "ListBoxProvince"), QStringLiteral("广东"));
  choose(control<QListWidget>(window, "ListBoxCity"), QStringLiteral("广州"));
  setInputs(window, QStringLiteral("5"), QStringLiteral("20"), QStringLiteral("1"), QStringLiteral("500"),
            QStringLiteral("0.65"));
  save(framed(&window), QStringLiteral("auto"));

  // Guangzhou single-return-period formulas: P between two of them.
  choose(control<QListWidget>(window, "ListBoxCity"), QStringLiteral("广州(单一重现期)"));
  setInputs(window, QStringLiteral("4"), QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("500"),
            QStringLiteral("0.65"));
  save(framed(&window), QStringLiteral("interp"));

  // Shenzhen: the official table first.
  choose(control<QListWidget>(window, "ListBoxCity"), QStringLiteral("深圳西部流域"));
  setInputs(window, QStringLiteral("10"), QStringLiteral("60"), QStringLiteral("1"), QStringLiteral("500"),
            QStringLiteral("0.65"));
  save(framed(&window), QStringLiteral("table"));

  // A return-period list instead of the P edit.
  choose(control<QListWidget>(window, "ListBoxCity"), QStringLiteral("深圳西部流域(单一重现期)"));
  save(framed(&window), QStringLiteral("repeatlist"));

  // The add/modify dialog, opened by "修改" for a city of one formula; the
  // runner takes the picture where the dialog would wait for the user and
  // cancels it.
  choose(control<QListWidget>(window, "ListBoxProvince"), QStringLiteral("浙江"));
  choose(control<QListWidget>(window, "ListBoxCity"), QStringLiteral("杭州"));
  setInputs(window, QStringLiteral("3"), QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("500"),
            QStringLiteral("0.65"));
  bool dialogShown = false;
  window.setDialogRunner([&dialogShown](TFormAddModifyFormula& dialog) {
    dialog.show();
    settle(150);
    save(framed(&dialog), QStringLiteral("modify"));
    // The sharing area open, with what a user would fill in.
    dialog.CheckBoxShare->click();
    dialog.EditMemo->setText(QStringLiteral("杭州主城区公式，已核对参数"));
    dialog.EditFormulaSourth->setText(QStringLiteral("浙江省地方标准 DB33/T 1191-2020"));
    dialog.chooseFiles = [] { return QStringList{QStringLiteral("/home/user/文档/杭州市暴雨强度公式.jpg")}; };
    dialog.ButtonAdd->click();
    settle(150);
    save(framed(&dialog), QStringLiteral("share"));
    dialog.CheckBoxShare->click();
    dialog.hide();
    dialogShown = true;
    return int(QDialog::Rejected);
  });
  control<QPushButton>(window, "ButtonModify")->click();
  settle();
  window.setDialogRunner(nullptr);
  if (!dialogShown) {
    std::fprintf(stderr, "manualshots: the modify dialog did not open\n");
    ++failures;
  }

  // The formula picture, saved by "编辑 → 保存公式图片(PNG格式)" into the
  // manual's pictures instead of a folder chosen in the file dialog.
  window.FileSaveDialog1 = [](const QString&, int& fileType) {
    fileType = 3;
    return outDir + QStringLiteral("/formula.png");
  };
  window.OpenWithDesktop = [](const QString&) {};
  trigger(window, "mniPNG2");
  if (QImage(outDir + QStringLiteral("/formula.png")).isNull()) {
    std::fprintf(stderr, "manualshots: no formula picture\n");
    ++failures;
  }

  // The design windows of the menu "工具(&T)", each opened for the city
  // chosen in the main window.
  choose(control<QListWidget>(window, "ListBoxProvince"), QStringLiteral("北京"));
  choose(control<QListWidget>(window, "ListBoxCity"), QStringLiteral("北京(经典版)"));
  trigger(window, "Menu_IdfCurves");
  shootDesignWindow(window.idfCurvesWindow(), QSize(760, 560), "idfcurves");
  trigger(window, "Menu_IntensityTable");
  shootDesignWindow(window.intensityTableWindow(), QSize(760, 600), "idtable");
  choose(control<QListWidget>(window, "ListBoxProvince"), QStringLiteral("河南"));
  choose(control<QListWidget>(window, "ListBoxCity"), QStringLiteral("郑州"));
  setInputs(window, QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("500"),
            QStringLiteral("0.65"));
  trigger(window, "Menu_DesignStorm");
  shootDesignWindow(window.designStormWindow(), QSize(780, 600), "designstorm");

  // The formula compilation with the manual's example sample: the frequency
  // curves of 5 minutes, then the formula and its test.
  trigger(window, "Menu_CompileFormula");
  if (TFormCompileFormula* compile = window.compileFormulaWindow()) {
    compile->resize(900, 640);
    if (!compile->LoadFile(QStringLiteral(NIMBRELLE_MANUAL_EXAMPLES "/雨量样本.csv"))) {
      std::fprintf(stderr, "manualshots: the compilation window did not compile the example\n");
      ++failures;
    }
    compile->PageControl->setCurrentIndex(1);
    settle(300);
    save(framed(compile), QStringLiteral("compilefreq"));
    compile->PageControl->setCurrentIndex(3);
    settle(300);
    save(framed(compile), QStringLiteral("compileformula"));
    compile->close();
  } else {
    std::fprintf(stderr, "manualshots: the menu opened no compilation window\n");
    ++failures;
  }

  // The parameter help of the return period.
  TFormMyHint* help = window.PrepareParameterHelp(window.findChild<QToolButton*>(QStringLiteral("SpeedButton1")));
  help->show();
  settle(150);
  save(framed(help), QStringLiteral("paramhelp"));
  help->hide();

  // The update dialog as a check that found a newer version opens it; the
  // list of changes is a sample, the server of a real check sends its own.
  {
    UpdateFlow::Settings settings;
    settings.appDir = appDir.path();
    auto* update = new TFormUpdate(settings, &window);
    update->Memo_WhatNew->setPlainText(
        QStringLiteral("Ver1.22（示例）\r\n- 新增、更新部分城市的暴雨强度公式\r\n- 修正已知问题\r\n"));
    update->show();
    settle(150);
    save(framed(update), QStringLiteral("update"));
    update->close();  // deletes itself
    settle();
  }

  // The about box, captured while it is shown and then closed.
  QTimer::singleShot(300, &window, [&window] {
    if (TFormAbout* about = window.aboutBox()) {
      save(framed(about), QStringLiteral("about"));
      about->accept();
    }
  });
  window.Menu_AboutClick();

  window.close();
  settle();
  return failures == 0 ? 0 : 1;
}
