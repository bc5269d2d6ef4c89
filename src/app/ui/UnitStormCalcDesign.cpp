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
#include "store/NimbrelleError.h"

#include <QMenu>
#include <QMenuBar>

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
// The engine of the city chosen in the main window, or null after telling
// the user why there is none.
template <class Show>
std::unique_ptr<IntensityEngine> cityEngine(StormSession& session, const Show& showError) {
  try {
    return IntensityEngine::FromSession(session);
  } catch (const NimbrelleError& e) {
    showError(e.message());
    return nullptr;
  }
}
}  // namespace

void TFormStormCalc::Menu_IdfCurvesClick() {
  collectView();
  auto engine = cityEngine(*session_, [this](const QString& m) {
    showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：") + m);
  });
  if (!engine) return;
  if (!FormIdfCurves) FormIdfCurves = new TFormIdfCurves(this);
  FormIdfCurves->LoadCity(std::move(engine));
  bringUp(FormIdfCurves);
}

void TFormStormCalc::Menu_IntensityTableClick() {
  collectView();
  auto engine = cityEngine(*session_, [this](const QString& m) {
    showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：") + m);
  });
  if (!engine) return;
  if (!FormIntensityTable) FormIntensityTable = new TFormIntensityTable(this);
  FormIntensityTable->LoadCity(std::move(engine));
  bringUp(FormIntensityTable);
}

void TFormStormCalc::Menu_DesignStormClick() {
  collectView();
  auto engine = cityEngine(*session_, [this](const QString& m) {
    showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：") + m);
  });
  if (!engine) return;
  // The storm starts from the return period entered in the main window.
  double period = 0;
  if (!NumberText::ParseDecimal(session_->view.input(Input::RepeatYear), period)) period = 0;
  if (!FormDesignStorm) FormDesignStorm = new TFormDesignStorm(this);
  FormDesignStorm->LoadCity(std::move(engine), period);
  bringUp(FormDesignStorm);
}

void TFormStormCalc::Menu_BatchCalcClick() {
  if (session_->paths.DatabaseFilePath.isEmpty()) {
    showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：公式数据库还没有打开"));
    return;
  }
  if (!FormBatchCalc) FormBatchCalc = new TFormBatchCalc(session_->paths, this);
  bringUp(FormBatchCalc);
}
