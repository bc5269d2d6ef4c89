#include "app/ui/UnitStormCalc.h"

#include "BuildConfig.h"
#include "app/ui/CommandGroup.h"
#include "app/ui/FormulaPanel.h"
#include "app/ui/ListRows.h"
#include "app/ui/UnitMyHint.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "calc/ReportFont.h"
#include "common/MemoFont.h"
#include "common/ui/BalloonHint.h"
#include "common/ui/Confirm.h"
#include "edit/FormulaEditing.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

namespace {

// Client area of the main window at start.
constexpr int kClientWidth = 459;
constexpr int kClientHeight = 591;
constexpr int kMaxClientWidth = kClientWidth * 4 / 3;
constexpr int kPadding = 4;
// GroupBox1 at the design size: its height, the lists' width, the height of
// an input row and the distance of the right-hand controls from its right edge.
constexpr int kGroupHeight = 270;
constexpr int kListWidth = 90;
constexpr int kRowHeight = 24;
constexpr int kRightMargin = 13;

void setListItems(QListWidget* list, const QStringList& items) {
  bool same = list->count() == items.size();
  for (int i = 0; same && i < items.size(); ++i) same = list->item(i)->text() == items[i];
  if (same) return;
  list->clear();
  for (const QString& text : items) {
    auto* item = new QListWidgetItem(text, list);
    // Names can be wider than the list: the item under the pointer shows its
    // whole name as a hint, re-shown as the pointer moves to the next item.
    item->setToolTip(text);
  }
}

void setListRow(QListWidget* list, int row) {
  if (row >= 0 && row < list->count()) {
    list->setCurrentRow(row);
    list->scrollToItem(list->item(row));
  } else {
    list->setCurrentRow(-1);
    list->clearSelection();
  }
}

void setComboItems(QComboBox* combo, const QStringList& items) {
  bool same = combo->count() == items.size();
  for (int i = 0; same && i < items.size(); ++i) same = combo->itemText(i) == items[i];
  if (same) return;
  combo->clear();
  combo->addItems(items);
  // A title may be shortened on the box's face: its tool tip shows it whole.
  for (int i = 0; i < items.size(); ++i) combo->setItemData(i, items[i], Qt::ToolTipRole);
}

void setComboIndex(QComboBox* combo, int index) {
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

bool digitsOrPoint(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'.'; });
}

// What a key press does in an input edit: the edits take digits, the decimal
// point and backspace; full-width digits and points (a Chinese keyboard's
// full-width mode) are taken as the ASCII ones; every other character,
// control characters included, is discarded. Keys that type nothing (arrows,
// Home, End, Delete, Tab) keep working.
// A key as its press and its release both name it: the keyboard's own code
// where there is one (the symbol of a key can change while it is held, as
// when a tool types characters the keyboard map lacks), else the Qt key.
qint64 keyIdentity(const QKeyEvent* event) {
  return event->nativeScanCode() ? (qint64(1) << 32) | event->nativeScanCode() : qint64(event->key());
}

enum class KeyUse { Pass, Discard, TypeAscii };
KeyUse useOfKey(const QKeyEvent* event, QString& ascii) {
  switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return KeyUse::Pass;
    default: break;
  }
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) return KeyUse::Pass;
  const QString text = event->text();
  if (text.isEmpty() || digitsOrPoint(text)) return KeyUse::Pass;
  ascii = FormulaEditing::AsciiParameterText(text);
  return digitsOrPoint(ascii) ? KeyUse::TypeAscii : KeyUse::Discard;
}

}  // namespace

TFormStormCalc::TFormStormCalc(QString appDir, QString appDataDir, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FormStormCalc"));
  setWindowTitle(QStringLiteral("Nimbrelle"));
  setFont(MemoFont());
  buildControls();
  buildMenus();
  BalloonHint1 = new BalloonHint(this);

  // Client area 459 × 591 below the menu bar, centred on the screen.
  const int menuHeight = menuBar()->sizeHint().height();
  resize(kClientWidth, kClientHeight + menuHeight);
  // Smaller, the inputs and the formula would be cut: the design size, grown
  // with the screen's dots per inch, is the least the window may take.
  const qreal dpiScale = std::max<qreal>(1.0, logicalDpiY() / 96.0);
  centralWidget()->setMinimumSize(qRound(kClientWidth * dpiScale), qRound(kClientHeight * dpiScale));
  // Wider, the formula and the inputs would be strewn across the screen (a
  // window manager may maximise the window though it has no maximise
  // button): a third wider at most, room for the report's longest lines, set
  // on the window itself so that the window manager is told. Taller is fine:
  // the report gets the room.
  setMaximumWidth(qRound(kMaxClientWidth * dpiScale));
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    move(avail.center() - QPoint(width() / 2, height() / 2));
  }

  FormCreate(appDir.isEmpty() ? Platform::ProgramDir() : appDir,
             appDataDir.isEmpty() ? Platform::RoamingAppDataDir() : appDataDir);
  connectAreaPicture();
}

TFormStormCalc::~TFormStormCalc() { FormDestroy(); }

void TFormStormCalc::buildControls() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(kPadding);

  GroupBox1 = new QGroupBox(central);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  // At least the design height; larger fonts grow it rather than squeeze
  // the controls into each other.
  GroupBox1->setMinimumHeight(kGroupHeight);
  GroupBox1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  layout->addWidget(GroupBox1);

  auto label = [this](const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), GroupBox1);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  Label2 = label("Label2", "省/直辖市：");
  Label3 = label("Label3", "市/地：");
  LabelFormulaTitle = label("LabelFormulaTitle", "暴雨强度：");

  const QFont listFont = font();
  const int fontHeight = listFont.pixelSize() > 0 ? listFont.pixelSize() : QFontInfo(listFont).pixelSize();
  const int rowHeight = std::abs(fontHeight) * 3 / 2;
  auto list = [this, rowHeight](const char* name) {
    auto* l = new QListWidget(GroupBox1);
    l->setObjectName(QString::fromLatin1(name));
    l->setItemDelegate(new FixedRowDelegate(rowHeight, l));
    l->setUniformItemSizes(true);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    l->setMouseTracking(true);
    return l;
  };
  ListBoxProvince = list("ListBoxProvince");
  ListBoxCity = list("ListBoxCity");
  connect(ListBoxProvince, &QListWidget::currentRowChanged, this, [this](int) { ListBoxProvinceClick(); });
  connect(ListBoxCity, &QListWidget::currentRowChanged, this, [this](int) { ListBoxCityClick(); });

  buttonAdd = new QPushButton(QStringLiteral("添加"), GroupBox1);
  buttonAdd->setObjectName(QStringLiteral("buttonAdd"));
  ButtonModify = new QPushButton(QStringLiteral("修改"), GroupBox1);
  ButtonModify->setObjectName(QStringLiteral("ButtonModify"));

  ComboBoxFormulaInCity = new MiddleElidedComboBox(GroupBox1);
  ComboBoxFormulaInCity->setObjectName(QStringLiteral("ComboBoxFormulaInCity"));
  ComboBoxFormulaInCity->addItem(QStringLiteral("公式一"));
  connect(ComboBoxFormulaInCity, &QComboBox::activated, this, [this](int) { ComboBoxFormulaInCityChange(); });

  PanelFormula = new FormulaPanel(GroupBox1);

  Label_Notice = new QLabel(QStringLiteral("出处："), GroupBox1);
  Label_Notice->setObjectName(QStringLiteral("Label_Notice"));
  Label_Notice->setFrameShape(QFrame::Box);
  Label_Notice->setFrameShadow(QFrame::Plain);
  Label_Notice->setAlignment(Qt::AlignCenter);
  Label_Notice->setTextFormat(Qt::PlainText);

  static const char* const captions[5] = {"重现期P(年)：", "降雨历时t(分钟)：", "流量校正系数k：", "汇水面积F(m2)：",
                                          "综合径流系数ψ："};
  static const char* const editNames[5] = {"EditRepeatYear", "EditStormTime", "EditFlowK", "EditFlowArea",
                                           "EditRunoffCoefficient"};
  static const char* const placeholders[5] = {"重现期P", "输入暴雨历时t", "流量矫正系数k", "汇水面积F",
                                              "综合径流系数ψ"};
  static const char* const initial[5] = {"2", "10", "1", "500", "0.65"};
  for (int i = 0; i < 5; ++i) {
    auto* button = new QToolButton(GroupBox1);
    button->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
    button->setText(QString::fromUtf8(captions[i]));
    button->setAutoRaise(true);  // flat until the pointer is over it
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [this, button] { SpeedButton1Click(button); });
    speedButtons_[static_cast<size_t>(i)] = button;

    auto* edit = new QLineEdit(QString::fromUtf8(initial[i]), GroupBox1);
    edit->setObjectName(QString::fromLatin1(editNames[i]));
    edit->setAlignment(Qt::AlignCenter);
    edit->setPlaceholderText(QString::fromUtf8(placeholders[i]));
    // Plain ASCII digits only: no input method composes into these edits.
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    edit->installEventFilter(this);
    edits_[static_cast<size_t>(i)] = edit;
  }
  EditRepeatYear = edits_[0];
  EditStormTime = edits_[1];
  EditFlowK = edits_[2];
  EditFlowArea = edits_[3];
  EditRunoffCoefficient = edits_[4];

  ComboBoxRepeatYear = new RepeatYearComboBox(GroupBox1);
  ComboBoxRepeatYear->setObjectName(QStringLiteral("ComboBoxRepeatYear"));
  ComboBoxRepeatYear->hide();
  connect(ComboBoxRepeatYear, &QComboBox::activated, this, &TFormStormCalc::ComboBoxRepeatYearChange);

  Memo_Result = new QPlainTextEdit(central);
  Memo_Result->setObjectName(QStringLiteral("Memo_Result"));
  Memo_Result->setReadOnly(true);
  Memo_Result->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo_Result->setFont(MemoFont());
  layout->addWidget(Memo_Result, 1);

  // The sweep over all cities is a developer's tool and never shown.
  Button1 = new QPushButton(QStringLiteral("全部测试"), central);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(-100, 0, 75, 25);
  Button1->hide();
  connect(Button1, &QPushButton::clicked, this, &TFormStormCalc::Button1Click);

  setCentralWidget(central);
  layoutGroupBox();
}

void TFormStormCalc::layoutGroupBox() {
  // The design places, as margins and spacings. The lists keep their width;
  // the formula, the notice and the edits take what the window grows by.
  const QMargins frame = GroupBox1->contentsMargins();
  auto* box = new QHBoxLayout(GroupBox1);
  box->setContentsMargins(std::max(0, 8 - frame.left()), std::max(0, 16 - frame.top()),
                          std::max(0, kRightMargin - frame.right()), std::max(0, 7 - frame.bottom()));
  box->setSpacing(0);
  // Rows keep the design height at the design font (12 px) and grow with a
  // larger one (the style's own hints are a pixel or two taller than the
  // design).
  const QFont f = font();
  const int fontPixels = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
  const auto scaled = [fontPixels](int height) { return std::max(height, height * fontPixels / 12); };

  // Province and city: caption, list, button.
  auto* lists = new QGridLayout;
  lists->setHorizontalSpacing(6);
  lists->setVerticalSpacing(0);
  lists->addWidget(Label2, 0, 0);
  lists->addWidget(Label3, 0, 1);
  lists->setRowMinimumHeight(1, 2);
  lists->addWidget(ListBoxProvince, 2, 0);
  lists->addWidget(ListBoxCity, 2, 1);
  lists->setRowStretch(2, 1);
  lists->setRowMinimumHeight(3, 6);
  lists->addWidget(buttonAdd, 4, 0);
  lists->addWidget(ButtonModify, 4, 1);
  for (QLabel* caption : {Label2, Label3}) caption->setMinimumHeight(scaled(18));
  for (QListWidget* list : {ListBoxProvince, ListBoxCity}) list->setFixedWidth(kListWidth);
  for (QPushButton* button : {buttonAdd, ButtonModify}) button->setFixedHeight(scaled(25));
  box->addLayout(lists);
  box->addSpacing(16);

  // The formula, its source and the five inputs.
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  right->addSpacing(11);
  auto* title = new QHBoxLayout;
  title->setSpacing(2);
  LabelFormulaTitle->setMinimumSize(64, scaled(18));
  title->addWidget(LabelFormulaTitle, 0, Qt::AlignVCenter);
  ComboBoxFormulaInCity->setFixedHeight(scaled(kRowHeight));
  title->addWidget(ComboBoxFormulaInCity, 1);
  right->addLayout(title);
  right->addSpacing(5);
  PanelFormula->setMinimumHeight(scaled(42));
  PanelFormula->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  right->addWidget(PanelFormula);
  right->addSpacing(6);
  Label_Notice->setMinimumHeight(scaled(20));
  right->addWidget(Label_Notice);
  right->addSpacing(7);

  auto* inputs = new QGridLayout;
  inputs->setHorizontalSpacing(2);
  inputs->setVerticalSpacing(3);
  inputs->setColumnStretch(1, 1);
  for (int i = 0; i < 5; ++i) {
    QToolButton* button = speedButtons_[static_cast<size_t>(i)];
    button->setMinimumWidth(114);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    button->setFixedHeight(scaled(kRowHeight));
    inputs->addWidget(button, i, 0);
    edits_[static_cast<size_t>(i)]->setFixedHeight(scaled(kRowHeight));
    inputs->addWidget(edits_[static_cast<size_t>(i)], i, 1);
  }
  // The return-period list takes the return-period edit's place when shown,
  // at the row's height, so the rows below do not move.
  ComboBoxRepeatYear->setFixedHeight(scaled(kRowHeight));
  inputs->addWidget(ComboBoxRepeatYear, 0, 1);
  right->addLayout(inputs);
  right->addStretch(1);
  box->addLayout(right, 1);
}

void TFormStormCalc::buildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
  file->setObjectName(QStringLiteral("File1"));
  menu_ShowAreaDefine = file->addAction(QStringLiteral("显示适用范围图示"));
  menu_ShowAreaDefine->setObjectName(QStringLiteral("menu_ShowAreaDefine"));
  menu_ShowAreaDefine->setCheckable(true);
  menu_ShowAreaDefine->setChecked(true);
  connect(menu_ShowAreaDefine, &QAction::triggered, this, &TFormStormCalc::menu_ShowAreaDefineClick);
  file->addSeparator();
  Menu_Exit = file->addAction(QStringLiteral("退出"));
  Menu_Exit->setObjectName(QStringLiteral("Menu_Exit"));
  connect(Menu_Exit, &QAction::triggered, this, &TFormStormCalc::Menu_ExitClick);

  QMenu* edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
  edit->setObjectName(QStringLiteral("Edit1"));
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  buildPictureCommands(edit, PopupMenu1);
  buildEditCommands(edit, PopupMenu1);
  for (QLabel* l : {PanelFormula->LabelFormulaLeft, PanelFormula->LabelFormulaTop, PanelFormula->LabelFormulaBottom1,
                    PanelFormula->LabelFormulaBottom2, PanelFormula->LabelFormulaRight}) {
    l->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(l, &QWidget::customContextMenuRequested, this,
            [this, l](const QPoint& pos) { PopupMenu1->popup(l->mapToGlobal(pos)); });
  }

  buildDesignMenu();
  buildHelpMenu();
}

void TFormStormCalc::FormCreate(const QString& appDir, const QString& appDataDir) {
  AppPaths paths = AppStart::PreparePaths(appDir, appDataDir);
  try {
    paths.DatabaseFilePath = AppStart::WriteWorkingDatabase();
  } catch (const std::exception& e) {
    // Reported once the window is on screen; the program then ends.
    createError_ = ErrorText(e);
  }
  session_ = std::make_unique<StormSession>(paths, ReportFontMeasure());
  applyHelpOptions();
}

void TFormStormCalc::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!idleQueued_) {
    idleQueued_ = true;
    // The slow start-up waits until the window is on screen: it begins on the
    // turn of the event loop after the window's exposure, which paints it.
    if (windowHandle()) windowHandle()->installEventFilter(this);
    QTimer::singleShot(0, this, &TFormStormCalc::ApplicationIdle);
  }
}

void TFormStormCalc::ApplicationIdle() {
  if (startedUp_ || destroyed_) return;
  // The window first reaches the screen, then the slow work begins; the wait
  // is bounded so that a platform that never reports exposure still starts.
  if (windowHandle() && !windowHandle()->isExposed() && exposeWaits_ < 50) {
    ++exposeWaits_;
    QTimer::singleShot(10, this, &TFormStormCalc::ApplicationIdle);
    return;
  }
  // Exposure and the bounded wait may both call: the start-up runs once.
  if (idleRan_) return;
  idleRan_ = true;
  auto endProgram = [this] { QTimer::singleShot(0, this, &QWidget::close); };
  if (!createError_.isEmpty()) {
    startedUp_ = true;
    showError(createError_);
    endProgram();
    return;
  }
  collectView();
  holdAreaPicture_ = true;
  try {
    const StormSession::OpenOutcome opened = session_->OpenDatabase();
    switch (opened.result) {
      case StormSession::OpenResult::MissingFile:
        startedUp_ = true;
        showMessage(QMessageBox::Critical, QStringLiteral("信息"), opened.message);
        endProgram();
        return;
      case StormSession::OpenResult::ConnectionFailed:
        startedUp_ = true;
        showError(ErrorText(opened.message));
        endProgram();
        return;
      case StormSession::OpenResult::WrongVersion:
        startedUp_ = true;
        endProgram();
        return;
      case StormSession::OpenResult::Ok: break;
    }
    databaseOpened_ = true;
    applyView();
    showOutcome(opened.outcome);
    showCustomFileProblems();
    collectView();
    const CalcOutcome restored = session_->LoadLastData();
    lastStateKept_ = true;
    applyView();
    showOutcome(restored);
  } catch (const std::exception& e) {
    // The lists keep what they were given so far and stay usable, even when
    // the first choice failed: the connection is open.
    databaseOpened_ = session_->db.isOpen();
    applyView();
    showError(ErrorText(e));
  }
  setWindowTitle(QStringLiteral("Nimbrelle(Ver%1)").arg(QStringLiteral(NIMBRELLE_VERSION_TEXT)));
  FinishStartWithAreaPicture();
}

void TFormStormCalc::FormDestroy() {
  if (destroyed_ || !session_) return;
  destroyed_ = true;
  BalloonHint1->HideHint();
  session_->CloseDatabase();
  // The last state is saved only when the window shows one: a start that
  // failed before the restore would overwrite the user's stored state with
  // empty or first choices.
  if (databaseOpened_ && lastStateKept_) {
    try {
      collectView();
      session_->SaveLastData();
    } catch (...) {
      // The working file is removed all the same.
    }
  }
  try {
    SaveToolWindowPlaces();
  } catch (...) {
    // Their places are a convenience; the shut-down goes on.
  }
  if (!session_->paths.DatabaseFilePath.isEmpty()) QFile::remove(session_->paths.DatabaseFilePath);
}

void TFormStormCalc::collectView() {
  ViewState& v = session_->view;
  // The current row is the choice: a click makes the row current before the
  // list selects it.
  v.provinceIndex = ListBoxProvince->currentRow();
  v.cityIndex = ListBoxCity->currentRow();
  v.formulaIndex = ComboBoxFormulaInCity->currentIndex();
  v.repeatYearIndex = ComboBoxRepeatYear->currentIndex();
  for (size_t i = 0; i < edits_.size(); ++i) v.inputs[i] = edits_[i]->text();
  v.showAreaPicture = menu_ShowAreaDefine->isChecked();
}

void TFormStormCalc::applyView() {
  const ViewState& v = session_->view;
  const QSignalBlocker b1(ListBoxProvince), b2(ListBoxCity), b3(ComboBoxFormulaInCity), b4(ComboBoxRepeatYear),
      b5(menu_ShowAreaDefine);

  setListItems(ListBoxProvince, v.provinces);
  setListRow(ListBoxProvince, v.provinceIndex);
  setListItems(ListBoxCity, v.cities);
  setListRow(ListBoxCity, v.cityIndex);

  setComboItems(ComboBoxFormulaInCity, v.formulaItems);
  setComboIndex(ComboBoxFormulaInCity, v.formulaIndex);
  ComboBoxFormulaInCity->setToolTip(ComboBoxFormulaInCity->currentText());
  ComboBoxFormulaInCity->setEnabled(v.formulaListEnabled);
  ButtonModify->setEnabled(v.modifyEnabled);
  editCommands_->setEnabled({"Menu_ModifyFormula", "Menu_DeleteFormula", "Menu_EditFormula"}, v.modifyEnabled);
  Label_Notice->setText(v.notice);

  for (size_t i = 0; i < edits_.size(); ++i) {
    // Only a changed text is written back, so the caret stays where the user
    // is typing.
    if (edits_[i]->text() != v.inputs[i]) edits_[i]->setText(v.inputs[i]);
  }

  setComboItems(ComboBoxRepeatYear, v.repeatYears);
  setComboIndex(ComboBoxRepeatYear, v.repeatYearIndex);
  if (v.repeatYearListVisible) {
    ComboBoxRepeatYear->show();
    ComboBoxRepeatYear->raise();
    EditRepeatYear->hide();
  } else {
    ComboBoxRepeatYear->hide();
    EditRepeatYear->show();
  }

  PanelFormula->ShowNotation(v.panel);

  QString report = v.report;
  report.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (Memo_Result->toPlainText() != report) Memo_Result->setPlainText(report);

  menu_ShowAreaDefine->setChecked(v.showAreaPicture);
}

void TFormStormCalc::runRoutine(const std::function<CalcOutcome()>& routine) {
  lastStateKept_ = true;  // the user's own choice
  CalcOutcome outcome;
  try {
    outcome = routine();
  } catch (const std::exception& e) {
    outcome.kind = CalcOutcome::Failed;
    outcome.message = ExceptionText(e);
  }
  applyView();
  showOutcome(outcome);
  FollowChoiceInToolWindows();
}

void TFormStormCalc::showOutcome(const CalcOutcome& outcome) {
  switch (outcome.kind) {
    case CalcOutcome::Done: break;
    case CalcOutcome::Failed: showError(ErrorText(outcome.message)); break;
    case CalcOutcome::InputRejected: {
      QWidget* target = inputEdit(outcome.input);
      target->setFocus();
      // The return-period edit hides behind its list for some cities; the
      // balloon then points at the list.
      if (!target->isVisible() && outcome.input == Input::RepeatYear && ComboBoxRepeatYear->isVisible())
        target = ComboBoxRepeatYear;
      const QRect screenRect(target->mapToGlobal(QPoint(0, 0)), target->size());
      BalloonHint1->ShowHint(screenRect, outcome.message, 5000);
      break;
    }
  }
}

void TFormStormCalc::showMessage(QMessageBox::Icon icon, const QString& caption, const QString& text) {
  if (messageSink_) {
    messageSink_(icon, caption, text);
    return;
  }
  ShowMessageBox(this, icon, caption, text);
}

void TFormStormCalc::showError(const QString& text) {
  showMessage(QMessageBox::Critical, QStringLiteral("错误"), text);
}

bool TFormStormCalc::event(QEvent* event) {
  if (event->type() == AreaPictureOfStartEvent()) {
    ShowAreaPictureOfStart();
    return true;
  }
  return QMainWindow::event(event);
}

bool TFormStormCalc::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose) {
    if (!startedUp_ && windowHandle()->isExposed()) QTimer::singleShot(0, this, &TFormStormCalc::ApplicationIdle);
    return false;
  }
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (!edit || std::find(edits_.begin(), edits_.end(), edit) == edits_.end()) {
    return QMainWindow::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::KeyPress: {  // EditFlowKKeyPress
      const auto* key = static_cast<QKeyEvent*>(event);
      if (!key->isAutoRepeat()) keysDown_.insert(keyIdentity(key), edit);
      QString ascii;
      switch (useOfKey(key, ascii)) {
        case KeyUse::Pass: break;
        case KeyUse::Discard: return true;
        case KeyUse::TypeAscii: edit->insert(ascii); return true;
      }
      break;
    }
    case QEvent::KeyRelease: {
      // One recalculation per released key, not per auto-repeat, and only
      // for a key that went down here.
      const auto* key = static_cast<QKeyEvent*>(event);
      if (!key->isAutoRepeat() && keysDown_.value(keyIdentity(key)) == edit) {
        keysDown_.remove(keyIdentity(key));
        EditRepeatYearKeyUp();
      }
      break;
    }
    case QEvent::FocusOut:
      // A key still down goes up elsewhere.
      keysDown_.clear();
      break;
    case QEvent::MouseButtonPress:  // EditRepeatYearMouseDown
      BalloonHint1->HideHint();
      break;
    default: break;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFormStormCalc::ListBoxProvinceClick() {
  if (!databaseOpened_) return;
  collectView();
  runRoutine([this] { return session_->selectProvince(); });
}

void TFormStormCalc::ListBoxCityClick() {
  if (!databaseOpened_) return;
  collectView();
  runRoutine([this] { return session_->selectCity(); });
}

void TFormStormCalc::ComboBoxFormulaInCityChange() {
  if (!databaseOpened_) return;
  collectView();
  runRoutine([this] { return session_->selectFormula(); });
}

void TFormStormCalc::ComboBoxRepeatYearChange(int index) {
  if (!databaseOpened_ || index < 0) return;
  // The hidden edit stays the source of P.
  EditRepeatYear->setText(ComboBoxRepeatYear->itemText(index));
  collectView();
  runRoutine([this] { return session_->CalculateStorm(); });
}

void TFormStormCalc::EditRepeatYearKeyUp() {
  BalloonHint1->HideHint();
  if (!databaseOpened_) return;
  collectView();
  runRoutine([this] { return session_->CalculateStorm(); });
}

TFormMyHint* TFormStormCalc::PrepareParameterHelp(QToolButton* button) {
  if (!FormMyHint) FormMyHint = new TFormMyHint(this);
  QString caption = button->text();
  caption.chop(1);  // the full-width colon
  // The pictures are numbered as the buttons, 1 to 5.
  const auto at = std::find(speedButtons_.begin(), speedButtons_.end(), button);
  FormMyHint->ShowPicture(at == speedButtons_.end() ? 0 : int(at - speedButtons_.begin()) + 1, caption);
  return FormMyHint;
}

void TFormStormCalc::SpeedButton1Click(QToolButton* button) {
  TFormMyHint* help = PrepareParameterHelp(button);
  // Centred on the main window.
  help->move(frameGeometry().center() - QPoint(help->width() / 2, help->height() / 2));
  help->exec();
}

void TFormStormCalc::Menu_ExitClick() { close(); }

void TFormStormCalc::Button1Click() {
  if (!databaseOpened_) return;
  collectView();
  lastStateKept_ = true;
  // The walk chooses every city: their area pictures stay closed meanwhile.
  holdAreaPicture_ = true;
  std::vector<StormBrowser::WalkFailure> failures;
  try {
    // After each city the window shows it and paints; the user's clicks wait
    // until the walk is over.
    failures = session_->WalkAll([this] {
      applyView();
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
  } catch (const std::exception& e) {
    failures.push_back({QString(), QString(), QString(), ExceptionText(e)});
  }
  holdAreaPicture_ = false;
  applyView();
  if (failures.empty()) return;
  QStringList lines;
  for (const StormBrowser::WalkFailure& f : failures) {
    QStringList where;
    for (const QString& part : {f.province, f.city, f.formula})
      if (!part.isEmpty()) where << part;
    lines << (where.isEmpty() ? f.message : where.join(QLatin1Char(' ')) + QStringLiteral("：") + f.message);
  }
  showError(QStringLiteral("全部测试：%1处出错\n").arg(failures.size()) + lines.join(QLatin1Char('\n')));
}
