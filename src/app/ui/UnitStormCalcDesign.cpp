// The main window's menu "工具(&T)": intensity–duration curves, the intensity
// table, the design storm and batch calculation, each in a window of its own
// that works on a copy of the chosen city.
#include "app/ui/CommandGroup.h"
#include "app/ui/UnitStormCalc.h"
#include "base/ErrorText.h"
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
  designCommands_ = new CommandGroup("DesignCommands", this);
  designCommands_->add(tools, "Menu_IdfCurves", "强度-历时曲线", [this] { Menu_IdfCurvesClick(); });
  designCommands_->add(tools, "Menu_IntensityTable", "暴雨强度查算表", [this] { Menu_IntensityTableClick(); });
  designCommands_->add(tools, "Menu_DesignStorm", "设计暴雨雨型", [this] { Menu_DesignStormClick(); });
  tools->addSeparator();
  designCommands_->add(tools, "Menu_BatchCalc", "批量计算...", [this] { Menu_BatchCalcClick(); });
  designCommands_->add(tools, "Menu_CompileFormula", "公式编制...", [this] { Menu_CompileFormulaClick(); });
}

namespace {
// The city chosen in the main window, as an engine of its own; nothing (after
// `showError`) when no city with formulas is chosen.
template <class ShowError>
std::unique_ptr<IntensityEngine> EngineOfChoice(StormSession& session, const ShowError& showError) {
  try {
    return IntensityEngine::FromSession(session);
  } catch (const NimbrelleError& e) {
    showError(ErrorText(e));
    return nullptr;
  }
}

// The return period entered in the main window, or 0.
double EnteredPeriod(const StormSession& session) {
  double period = 0;
  if (!NumberText::ParseDecimal(session.view.input(Input::RepeatYear), period)) period = 0;
  return period;
}
}  // namespace

// Each window is made on first use, placed, loaded with the city chosen here
// and brought up.
void TFormStormCalc::Menu_IdfCurvesClick() {
  collectView();
  auto engine = EngineOfChoice(*session_, [this](const QString& text) { showError(text); });
  if (!engine) return;
  if (!FormIdfCurves) {
    FormIdfCurves = new TFormIdfCurves(this);
    PlaceToolWindow(FormIdfCurves);
  }
  FormIdfCurves->LoadCity(std::move(engine));
  bringUp(FormIdfCurves);
}

void TFormStormCalc::Menu_IntensityTableClick() {
  collectView();
  auto engine = EngineOfChoice(*session_, [this](const QString& text) { showError(text); });
  if (!engine) return;
  if (!FormIntensityTable) {
    FormIntensityTable = new TFormIntensityTable(this);
    PlaceToolWindow(FormIntensityTable);
  }
  FormIntensityTable->LoadCity(std::move(engine));
  bringUp(FormIntensityTable);
}

void TFormStormCalc::Menu_DesignStormClick() {
  collectView();
  auto engine = EngineOfChoice(*session_, [this](const QString& text) { showError(text); });
  if (!engine) return;
  if (!FormDesignStorm) {
    FormDesignStorm = new TFormDesignStorm(this);
    PlaceToolWindow(FormDesignStorm);
  }
  // The storm starts from the return period entered in the main window.
  FormDesignStorm->LoadCity(std::move(engine), EnteredPeriod(*session_));
  bringUp(FormDesignStorm);
}

void TFormStormCalc::FollowChoiceInToolWindows() {
  if (!FormDesignStorm || !FormDesignStorm->isVisible()) return;
  const ViewState& v = session_->view;
  const QString province = v.provinces.value(v.provinceIndex);
  const QString city = v.cities.value(v.cityIndex);
  if (FormDesignStorm->showsChoice(province, city, v.formulaIndex)) return;
  // A city without formulas (its list came out empty) leaves the window as it is.
  std::unique_ptr<IntensityEngine> engine;
  try {
    engine = IntensityEngine::FromSession(*session_);
  } catch (const NimbrelleError&) {
    return;
  }
  // The window keeps its own return period and duration.
  FormDesignStorm->LoadCity(std::move(engine), 0);
}

void TFormStormCalc::Menu_BatchCalcClick() {
  if (session_->paths.DatabaseFilePath.isEmpty()) {
    showError(ErrorText(QStringLiteral("公式数据库还没有打开")));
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
  const auto putAt = [this, window, frame](const QRect& outer) {
    window->resize(outer.size() - frame);
    // A window not made yet takes the position as its frame's; one made
    // already (its chart asked for a native window) as its client area's.
    const QPoint client = geometry().topLeft() - frameGeometry().topLeft();
    window->move(window->testAttribute(Qt::WA_WState_Created) ? outer.topLeft() + client : outer.topLeft());
  };
  if (stored) {
    if (QScreen* screen = QGuiApplication::screenAt(stored->center())) {
      putAt(
          WindowPlacement::WithinScreen(QRect(stored->topLeft(), stored->size() + frame), screen->availableGeometry()));
      return;
    }
    window->resize(stored->size());
  }
  QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
  if (!screen) screen = this->screen();
  if (!screen) return;
  // Off the main window, the area picture beside it and the tool windows
  // already open; made smaller where that helps, though not below two
  // thirds of its size, where the chart and the tables are still read.
  std::vector<QRect> taken{frameGeometry()};
  if (AreaDefineWindow && AreaDefineWindow->isVisible()) taken.push_back(AreaDefineWindow->frameGeometry());
  for (QWidget* other : {static_cast<QWidget*>(FormIdfCurves), static_cast<QWidget*>(FormIntensityTable),
                         static_cast<QWidget*>(FormDesignStorm), static_cast<QWidget*>(FormBatchCalc)})
    if (other && other != window && other->isVisible()) taken.push_back(other->frameGeometry());
  // A size the user chose (kept from a screen that has gone) stays.
  const QSize smallest = stored ? window->size()
                                : QSize(window->width() * 2 / 3, window->height() * 2 / 3)
                                      .expandedTo(window->minimumSizeHint())
                                      .expandedTo(window->minimumSize());
  putAt(WindowPlacement::FreePlace(frameGeometry(), window->size() + frame, smallest + frame, taken,
                                   screen->availableGeometry()));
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
