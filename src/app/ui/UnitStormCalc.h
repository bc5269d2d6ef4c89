#pragma once
#include "session/StormSession.h"
#include "update/HelpLinks.h"

#include <QEvent>
#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

class QAction;
class CommandGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class BalloonHint;
class FormulaPanel;
class RepeatYearComboBox;
class TFormMyHint;
class TFormUpdate;
class TFormAddModifyFormula;
struct ShareRequest;
struct FormulaFormValues;
class TFormAbout;
class TFormAreaDefine;
class TFormIdfCurves;
class TFormIntensityTable;
class TFormDesignStorm;
class TFormBatchCalc;
class TFormCompileFormula;
class TFormulaObject;

// FormStormCalc, the main window. It holds the session (the program's state
// and rules), copies what the user did into the session's view model, runs the
// session's routine for the event and copies the view model back into its
// widgets. No rule of the calculation or the lists lives here.
class TFormStormCalc : public QMainWindow {
  Q_OBJECT
 public:
  // appDir/appDataDir default to the program folder and the user's roaming
  // application-data folder; tests pass their own.
  explicit TFormStormCalc(QString appDir = QString(), QString appDataDir = QString(), QWidget* parent = nullptr);
  ~TFormStormCalc() override;

  StormSession& session() { return *session_; }
  bool startedUp() const { return startedUp_; }

  // Where message boxes go. By default they are shown modally; tests route
  // them to a recorder so that nothing waits for a click.
  using MessageSink = std::function<void(QMessageBox::Icon, const QString& caption, const QString& text)>;
  void setMessageSink(MessageSink sink) { messageSink_ = std::move(sink); }

  BalloonHint* balloon() const { return BalloonHint1; }
  TFormMyHint* helpWindow() const { return FormMyHint; }
  // Creates the help window when needed and lays out the picture of `button`
  // without showing it; SpeedButton1Click then shows it modally.
  TFormMyHint* PrepareParameterHelp(QToolButton* button);

  // The help menu (UnitStormCalcHelp.cpp). Documents and addresses go to the
  // opener; by default the desktop opens them, tests record them. A manual
  // the opener cannot open is reported with its path.
  void setDocumentOpener(HelpLinks::Opener opener);
  void Menu_help1Click();
  void Menu_AddQQClick();
  void Menu_AboutClick();
  // Fills the about box (created on first use) and shows it modally.
  void ShowAbout(const QString& version, const QString& formulaCount, const QString& updateDate);
  TFormAbout* aboutBox() const { return FormAbout; }

  // The five input edits in the order they are checked.
  QLineEdit* inputEdit(Input which) const { return edits_[static_cast<size_t>(which)]; }

  // The formula as a picture and the area picture (UnitStormCalcPicture.cpp).
  // The three save commands of the edit menu and the formula's pop-up menu.
  void BMP1Click();
  void JPG1Click();
  void PNG1Click();
  bool SaveFormulaPicture(const QString& fileName);
  // FileSaveDialog1: shows `fileName` with file type `fileType` (1 to 3)
  // preselected; returns the chosen name (empty: cancelled) and sets
  // `fileType` to the type chosen. Tests replace it.
  std::function<QString(const QString& fileName, int& fileType)> FileSaveDialog1;
  // Opens a saved picture with the desktop's program for it; tests replace it.
  std::function<void(const QString& fileName)> OpenWithDesktop;
  // The area picture window while it is open.
  TFormAreaDefine* areaDefineWindow() const;
  // The design windows, created on first use and kept.
  TFormIdfCurves* idfCurvesWindow() const { return FormIdfCurves; }
  TFormIntensityTable* intensityTableWindow() const { return FormIntensityTable; }
  TFormDesignStorm* designStormWindow() const { return FormDesignStorm; }
  TFormBatchCalc* batchCalcWindow() const { return FormBatchCalc; }
  TFormCompileFormula* compileFormulaWindow() const { return FormCompileFormula; }
  // The update dialog while a check or an update runs ("检查更新...").
  TFormUpdate* updateDialog() const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void buildControls();
  void buildMenus();
  void layoutGroupBox();
  // The command groups, each built in the file of its handlers.
  void buildPictureCommands(QMenu* edit, QMenu* popup);
  void buildEditCommands(QMenu* edit, QMenu* popup);
  void buildDesignMenu();
  void buildHelpMenu();

  void FormCreate(const QString& appDir, const QString& appDataDir);
  void ApplicationIdle();
  void FormDestroy();

  // Event handlers, named after control and event.
  void ListBoxProvinceClick();
  void ListBoxCityClick();
  void ComboBoxFormulaInCityChange();
  void ComboBoxRepeatYearChange(int index);
  void EditRepeatYearKeyUp();
  // Shared by the five parameter buttons.
  void SpeedButton1Click(QToolButton* button);
  void Menu_ExitClick();
  void Menu_UpdateClick();
  void menu_ShowAreaDefineClick(bool checked);
  void Button1Click();
  // The city choice ends with the city's area picture when the option is on.
  void connectAreaPicture();
  bool ShowAreaDefineOfSelection();
  // Ends the start-up: the area picture of the city it ended on, when the
  // option is on, comes after the first report has been painted.
  void FinishStartWithAreaPicture();
  void ShowAreaPictureOfStart();
  static QEvent::Type AreaPictureOfStartEvent();

  // The menu "工具(&T)" and its design windows (UnitStormCalcDesign.cpp).
  void Menu_IdfCurvesClick();
  void Menu_IntensityTableClick();
  void Menu_DesignStormClick();
  void Menu_BatchCalcClick();
  // "公式编制..." (UnitStormCalcCompile.cpp).
  void Menu_CompileFormulaClick();
  // A tool window on its first opening: at its last place (kept in the
  // settings file, section "WINDOWS"), or beside the main window, off it and
  // off the other windows as far as the screen allows.
  void PlaceToolWindow(QWidget* window);
  // An open design storm window follows the city chosen here.
  void FollowChoiceInToolWindows();
  // Writes the places of the tool windows opened in this run.
  void SaveToolWindowPlaces();
  QString ToolWindowKey(const QWidget* window) const;

  // Copies the widget state the core reads into the view model.
  void collectView();
  // Copies the view model into the widgets; setting a selection here never
  // runs a choice handler.
  void applyView();
  // Runs a core routine and shows what it ended in.
  void runRoutine(const std::function<CalcOutcome()>& routine);
  void showOutcome(const CalcOutcome& outcome);
  void showMessage(QMessageBox::Icon icon, const QString& caption, const QString& text);
  // An error box: `text` (ErrorText's "出错：…"), caption "错误".
  void showError(const QString& text);
  // The program icon and the settings the help menu depends on.
  void applyHelpOptions();
  // "加QQ讨论群" is enabled only with a join address in the settings; checked
  // again whenever the menu opens.
  void updateGroupItem();

  std::unique_ptr<StormSession> session_;
  QString createError_;  // a failure of window creation, reported once the window is on screen
  bool idleQueued_ = false;
  bool idleRan_ = false;
  int exposeWaits_ = 0;
  bool startedUp_ = false;
  // While set, a city choice shows no area picture (start-up chooses the
  // first city, then the restored one: only the last is shown).
  bool holdAreaPicture_ = false;
  bool databaseOpened_ = false;
  // The window shows a state worth keeping: restored from the settings file
  // or changed by the user. Only then is it saved at exit.
  bool lastStateKept_ = false;
  bool destroyed_ = false;
  MessageSink messageSink_;

  // Adding, modifying and deleting formulas (UnitStormCalcEdit.cpp).
 public:
  void buttonAddClick();
  void ButtonModifyClick();
  void Menu_DelCurrentFormulaClick();
  // The add dialog filled with a compiled formula and the province and city
  // chosen here; saved with the formula's source and title when its
  // parameters are saved as compiled.
  void AddCompiledFormula(const TFormulaObject& formula);
  // Tests run the dialog and answer the delete question without waiting for
  // a click: the runner returns the dialog's result, the asker true for OK.
  void setDialogRunner(std::function<int(TFormAddModifyFormula&)> runner) { dialogRunner_ = std::move(runner); }
  void setQuestionAsker(std::function<bool(const QString& text)> asker) { questionAsker_ = std::move(asker); }

 private:
  // The custom formula file's problems (skipped lines, ...) not shown yet,
  // in one message.
  void showCustomFileProblems();
  // Fills the add/modify dialog for adding (with `presets`, or empty) or for
  // modifying the current formula, runs it and saves what it gives.
  void AddOrModifyFormula(bool modify, const FormulaFormValues* presets = nullptr);
  // Uploads the formula just saved with the dialog's sharing area
  // (UnitStormCalcShare.cpp); the reply or the failure is shown.
  void ShareFormula(const ShareRequest& request);
  TFormAddModifyFormula* FormAddModifyFormula = nullptr;
  std::function<int(TFormAddModifyFormula&)> dialogRunner_;
  std::function<bool(const QString&)> questionAsker_;

 private:
  void SaveFormulaPictureOfType(int fileType);

  // The controls, by their names. Their object names are the same, for the
  // tests and the style sheets; the window itself holds them here.
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QListWidget* ListBoxProvince = nullptr;
  QListWidget* ListBoxCity = nullptr;
  QPushButton* buttonAdd = nullptr;
  QPushButton* ButtonModify = nullptr;
  QLabel* LabelFormulaTitle = nullptr;
  QComboBox* ComboBoxFormulaInCity = nullptr;
  FormulaPanel* PanelFormula = nullptr;
  QLabel* Label_Notice = nullptr;
  std::array<QToolButton*, 5> speedButtons_{};
  QLineEdit* EditRepeatYear = nullptr;
  QLineEdit* EditStormTime = nullptr;
  QLineEdit* EditFlowK = nullptr;
  QLineEdit* EditFlowArea = nullptr;
  QLineEdit* EditRunoffCoefficient = nullptr;
  RepeatYearComboBox* ComboBoxRepeatYear = nullptr;
  QPlainTextEdit* Memo_Result = nullptr;
  QPushButton* Button1 = nullptr;

  // The menu "文件", the formula's pop-up menu and the command groups.
  QAction* menu_ShowAreaDefine = nullptr;
  QAction* Menu_Exit = nullptr;
  QMenu* PopupMenu1 = nullptr;
  CommandGroup* pictureCommands_ = nullptr;
  CommandGroup* editCommands_ = nullptr;
  CommandGroup* designCommands_ = nullptr;
  CommandGroup* helpCommands_ = nullptr;
  // The keys held down in the input edits, and where each went down: only the
  // release of such a key recalculates (a key pressed in a closing dialog
  // is released over the main window).
  QHash<qint64, QLineEdit*> keysDown_;

  QPointer<TFormAreaDefine> AreaDefineWindow;
  TFormIdfCurves* FormIdfCurves = nullptr;
  TFormIntensityTable* FormIntensityTable = nullptr;
  TFormDesignStorm* FormDesignStorm = nullptr;
  TFormBatchCalc* FormBatchCalc = nullptr;
  TFormCompileFormula* FormCompileFormula = nullptr;

  std::array<QLineEdit*, 5> edits_{};
  BalloonHint* BalloonHint1 = nullptr;
  TFormMyHint* FormMyHint = nullptr;
  TFormAbout* FormAbout = nullptr;
  HelpLinks::Opener documentOpener_;
};
