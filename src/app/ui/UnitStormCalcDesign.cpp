// The main window's menu "工具(&T)": intensity–duration curves, the intensity
// table, the design storm and batch calculation, each in a window of its own
// that works on a copy of the chosen city.
#include "app/ui/UnitStormCalc.h"
#include "base/NimbrelleError.h"
#include "base/WindowPlacement.h"
#include "browse/ui/UnitAreaDefine.h"
#include "design/IntensityEngine.h"
#include "design/ui/UnitBatchCalc.h"
#include "design/ui/UnitDesignStorm.h"
#include "design/ui/UnitIdfCurves.h"
#include "design/ui/UnitIntensityTable.h"
#include "formula/NumberText.h"
#include "session/SettingsFile.h"
#include "session/WindowGeometry.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <algorithm>
#include <functional>
#include <optional>

namespace {

QAction* addNamed(QMenu* menu, const char* name, const char* caption) {
  QAction* action = menu->addAction(QString::fromUtf8(caption));
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

// The key of each tool window's last geometry in the settings file: the
// caption of its menu item.
const char* const kToolWindowKeys[] = {"强度-历时曲线", "暴雨强度查算表", "设计暴雨雨型", "批量计算"};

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
  connect(addNamed(tools, "Menu_CompileFormula", "公式编制..."), &QAction::triggered, this,
          &TFormStormCalc::Menu_CompileFormulaClick);
}

namespace {
// Creates the window on first use, loads the engine of the city chosen in the
// main window into it and shows it.
template <class Window, class Load>
void openForCity(StormSession& session, QWidget* owner, Window*& window, const Load& load,
                 const std::function<void(const QString&)>& showError, const std::function<void(QWidget*)>& placeNew) {
  std::unique_ptr<IntensityEngine> engine;
  try {
    engine = IntensityEngine::FromSession(session);
  } catch (const NimbrelleError& e) {
    showError(e.message());
    return;
  }
  if (!window) {
    window = new Window(owner);
    placeNew(window);
  }
  load(*window, std::move(engine));
  bringUp(window);
}
}  // namespace

void TFormStormCalc::Menu_IdfCurvesClick() {
  collectView();
  openForCity(
      *session_, this, FormIdfCurves,
      [](TFormIdfCurves& w, std::unique_ptr<IntensityEngine> e) { w.LoadCity(std::move(e)); },
      [this](const QString& m) {
        showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：") + m);
      },
      [this](QWidget* window) { PlaceToolWindow(window); });
}

void TFormStormCalc::Menu_IntensityTableClick() {
  collectView();
  openForCity(
      *session_, this, FormIntensityTable,
      [](TFormIntensityTable& w, std::unique_ptr<IntensityEngine> e) { w.LoadCity(std::move(e)); },
      [this](const QString& m) {
        showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：") + m);
      },
      [this](QWidget* window) { PlaceToolWindow(window); });
}

void TFormStormCalc::Menu_DesignStormClick() {
  collectView();
  // The storm starts from the return period entered in the main window.
  double period = 0;
  if (!NumberText::ParseDecimal(session_->view.input(Input::RepeatYear), period)) period = 0;
  openForCity(
      *session_, this, FormDesignStorm,
      [period](TFormDesignStorm& w, std::unique_ptr<IntensityEngine> e) { w.LoadCity(std::move(e), period); },
      [this](const QString& m) {
        showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：") + m);
      },
      [this](QWidget* window) { PlaceToolWindow(window); });
}

void TFormStormCalc::Menu_BatchCalcClick() {
  if (session_->paths.DatabaseFilePath.isEmpty()) {
    showMessage(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("出错：公式数据库还没有打开"));
    return;
  }
  if (!FormBatchCalc) {
    FormBatchCalc = new TFormBatchCalc(session_->paths, this);
    PlaceToolWindow(FormBatchCalc);
  }
  bringUp(FormBatchCalc);
}

QString TFormStormCalc::ToolWindowKey(const QWidget* window) const {
  const QWidget* const windows[] = {FormIdfCurves, FormIntensityTable, FormDesignStorm, FormBatchCalc};
  for (std::size_t i = 0; i < std::size(windows); ++i)
    if (windows[i] && windows[i] == window) return QString::fromUtf8(kToolWindowKeys[i]);
  return QString();
}

void TFormStormCalc::PlaceToolWindow(QWidget* window) {
  // Where the user left it last time, as long as that is still on a screen;
  // else beside the main window (the window system would put it at the
  // screen's corner, over the main window).
  std::optional<QRect> stored;
  try {
    SettingsFile ini(session_->paths.SettingsFilePath);
    ini.load();
    stored = WindowPlacement::ReadGeometry(ini, ToolWindowKey(window));
  } catch (const std::exception&) {
    // An unreadable settings file places the window as on first use.
  }
  // The frame is not known before the window is shown: the main window's
  // stands in for it.
  const QSize frame = frameGeometry().size() - geometry().size();
  if (stored) {
    if (QScreen* screen = QGuiApplication::screenAt(stored->center())) {
      const QRect outer =
          WindowPlacement::WithinScreen(QRect(stored->topLeft(), stored->size() + frame), screen->availableGeometry());
      window->resize(outer.size() - frame);
      window->move(outer.topLeft());
      return;
    }
    window->resize(stored->size());
  }
  QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
  if (!screen) screen = this->screen();
  if (!screen) return;
  // The area picture beside the main window stays in view too.
  QRect owner = frameGeometry();
  if (AreaDefineWindow && AreaDefineWindow->isVisible()) owner |= AreaDefineWindow->frameGeometry();
  const QRect outer = WindowPlacement::Beside(owner, window->size() + frame, screen->availableGeometry());
  window->resize(outer.size() - frame);
  window->move(outer.topLeft());
}

void TFormStormCalc::SaveToolWindowPlaces() {
  QWidget* const windows[] = {FormIdfCurves, FormIntensityTable, FormDesignStorm, FormBatchCalc};
  if (std::none_of(std::begin(windows), std::end(windows), [](QWidget* w) { return w != nullptr; })) return;
  SettingsFile ini(session_->paths.SettingsFilePath);
  ini.load();
  for (QWidget* window : windows)
    if (window) WindowPlacement::WriteGeometry(ini, ToolWindowKey(window), QRect(window->pos(), window->size()));
  ini.save();
}
