// The main window's menu "工具(&T)": intensity–duration curves, the intensity
// table, the design storm and batch calculation, each in a window of its own
// that works on a copy of the chosen city.
#include "app/ui/UnitStormCalc.h"
#include "design/IntensityEngine.h"
#include "design/ui/UnitBatchCalc.h"
#include "design/ui/UnitDesignStorm.h"
#include "design/ui/UnitIdfCurves.h"
#include "design/ui/UnitIntensityTable.h"
#include "formula/NumberText.h"
#include "base/NimbrelleError.h"

#include <QMenu>
#include <QMenuBar>
#include <functional>

namespace {

QAction* addNamed(QMenu* menu, const char* name, const char* caption) {
  QAction* action = menu->addAction(QString::fromUtf8(caption));
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

template <class Window>
void bringUp(Window* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

void TFormStormCalc::buildDesignMenu() {
  QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
  tools->setObjectName(QStringLiteral("Tools1"));
  connect(addNamed(tools, "Menu_IdfCurves", "强度-历时曲线"), &QAction::triggered, this,
          &TFormStormCalc::Menu_IdfCurvesClick);
  connect(addNamed(tools, "Menu_IntensityTable", "暴雨强度查算表"), &QAction::triggered, this,
          &TFormStormCalc::Menu_IntensityTableClick);
  connect(addNamed(tools, "Menu_DesignStorm", "设计暴雨雨型"), &QAction::triggered, this,
          &TFormStormCalc::Menu_DesignStormClick);
  tools->addSeparator();
  connect(addNamed(tools, "Menu_BatchCalc", "批量计算..."), &QAction::triggered, this,
          &TFormStormCalc::Menu_BatchCalcClick);
}

namespace {
// Creates the window on first use, loads the engine of the city chosen in the
// main window into it and shows it.
template <class Window, class Load>
void openForCity(StormSession& session, QWidget* owner, Window*& window, const Load& load,
                 const std::function<void(const QString&)>& showError) {
  std::unique_ptr<IntensityEngine> engine;
  try {
    engine = IntensityEngine::FromSession(session);
  } catch (const NimbrelleError& e) {
    showError(e.message());
    return;
  }
  if (!window) window = new Window(owner);
  load(*window, std::move(engine));
  bringUp(window);
}
}  // namespace

void TFormStormCalc::Menu_IdfCurvesClick() {
  collectView();
  openForCity(*session_, this, FormIdfCurves,
              [](TFormIdfCurves& w, std::unique_ptr<IntensityEngine> e) { w.LoadCity(std::move(e)); },
              [this](const QString& m) { showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：") + m); });
}

void TFormStormCalc::Menu_IntensityTableClick() {
  collectView();
  openForCity(*session_, this, FormIntensityTable,
              [](TFormIntensityTable& w, std::unique_ptr<IntensityEngine> e) { w.LoadCity(std::move(e)); },
              [this](const QString& m) { showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：") + m); });
}

void TFormStormCalc::Menu_DesignStormClick() {
  collectView();
  // The storm starts from the return period entered in the main window.
  double period = 0;
  if (!NumberText::ParseDecimal(session_->view.input(Input::RepeatYear), period)) period = 0;
  openForCity(*session_, this, FormDesignStorm,
              [period](TFormDesignStorm& w, std::unique_ptr<IntensityEngine> e) { w.LoadCity(std::move(e), period); },
              [this](const QString& m) { showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：") + m); });
}

void TFormStormCalc::Menu_BatchCalcClick() {
  if (session_->paths.DatabaseFilePath.isEmpty()) {
    showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：公式数据库还没有打开"));
    return;
  }
  if (!FormBatchCalc) FormBatchCalc = new TFormBatchCalc(session_->paths, this);
  bringUp(FormBatchCalc);
}
