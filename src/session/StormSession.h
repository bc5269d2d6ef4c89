#pragma once
#include "browse/StormBrowser.h"
#include "calc/CalcOutcome.h"
#include "calc/Calculation.h"
#include "calc/InputData.h"
#include "calc/LoadedCity.h"
#include "calc/ViewState.h"
#include "session/AppStart.h"
#include "store/CustomFormulaFile.h"
#include "store/FormulaDatabase.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// The program's state and rules without any window: the database connection,
// the custom formula file, the chosen city, the calculation. The main window,
// the command-line tool and the tests all drive one of these.
//
// Two kinds of verbs: loadCity and calculate work on values and leave the
// window's lists alone; the window's choices (selectProvince, selectCity,
// selectFormula, CalculateStorm) load and calculate, then copy the result
// into `view`.
class StormSession {
 public:
  StormSession(const AppPaths& paths, TextMeasure measure, QString password = AppStart::DatabasePassword());

  enum class OpenResult {
    Ok,                // provinces listed; `outcome` is the first calculation's
    MissingFile,       // show "程序文件损坏，请重新下载新程序文件！" (caption "信息") and end
    ConnectionFailed,  // show "出错：" + message (caption "错误") and end
    WrongVersion,      // end without a message
  };
  struct OpenOutcome {
    OpenResult result = OpenResult::Ok;
    QString message;
    CalcOutcome outcome;
  };
  // Connects, checks the data version, reads the figures of the about box,
  // loads the custom formula file and lists the provinces; nothing is chosen
  // or calculated. Other failing queries throw NimbrelleError.
  OpenOutcome Connect();
  // Connect, then the choice of the first province, as the window starts.
  OpenOutcome OpenDatabase();
  void CloseDatabase() { db.close(); }

  // The cities of a province, as its list holds them.
  QStringList citiesOf(const QString& province) { return browser.citiesOf(province); }
  // Makes a province's and city's formulas the current city, without
  // calculating. Throws NimbrelleError (see StormBrowser::loadCity).
  const LoadedCity& loadCity(const QString& province, const QString& city);
  // A calculation of the current city with the report measured as the
  // window's memo shows it; `formulaIndex` is the chosen formula of a city
  // without automatic calculation.
  CalcResult calculate(int formulaIndex, const CalcInputs& inputs, bool writeReport = true) const;

  // The window's choices, run on the selection in `view`.
  CalcOutcome selectProvince();
  // The province choice after a delete: the province's first city, or, when
  // the province has no city left, the first city of the next province that
  // has one (in list order, wrapping round).
  CalcOutcome selectProvinceOrNext();
  CalcOutcome selectCity();
  CalcOutcome selectFormula();
  // Reads the five inputs of `view`, calculates the chosen city and shows the
  // result in `view` (report, formula list, panel).
  CalcOutcome CalculateStorm();

  // The last state in the settings file. LoadLastData returns the outcome of
  // its last calculation; it throws NimbrelleError on a failure.
  CalcOutcome LoadLastData();
  void SaveLastData();

  // The hidden test over all data: every province, every city and every
  // formula of an ordinary city is chosen in turn and calculated (a city
  // calculated automatically by its city choice). `afterCity` runs after each
  // city, so the window can keep painting. Returns what failed.
  std::vector<StormBrowser::WalkFailure> WalkAll(const std::function<void()>& afterCity = {});

  // The formula the last calculation took (for a table value the city's
  // first formula); null after a city choice until a calculation takes one.
  const TFormulaObject* CurrentFormula() const;
  // Whether that formula was worked out for the entered P and t (interval
  // parameters, interpolation): it has no line or row of its own.
  bool CurrentFormulaWorkedOut() const { return currentWorked_.has_value(); }
  // Takes formula `index` of the current city as the current formula without
  // calculating (for editing it).
  void setCurrentFormula(int index);

  // How many cities this session loaded and calculations it ran: a command
  // or a choice costs what these say (the command-line tool's test build
  // prints them).
  int cityLoads() const { return cityLoads_; }
  int calculations() const { return calculations_; }

  AppPaths paths;
  QString FormulaCount;
  QString DataUpdateDate;

  FormulaDatabase db;
  CustomFormulaFile custom;
  ViewState view;
  TInputData InputData;  // the inputs the last calculation read
  LoadedCity city;       // the chosen city
  StormBrowser browser;

 private:
  // Copies a calculation's result into the view and the current formula.
  void ShowResult(const CalcResult& result);
  // The result slot (the last item of the formula list) names what an
  // automatic path used.
  void SetResultSlot(const QString& text);
  // The state of a city list that came out empty: no formulas, no report.
  void ClearCityState();

  std::optional<ReportMeasure> measure_;
  QString password_;
  int currentIndex_ = -1;
  std::optional<TFormulaObject> currentWorked_;
  int cityLoads_ = 0;
  mutable int calculations_ = 0;
};
