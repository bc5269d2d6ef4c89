#pragma once
#include "browse/StormBrowser.h"
#include "calc/StormCalc.h"
#include "calc/ViewState.h"
#include "session/AppStart.h"
#include "store/CustomFormulaFile.h"
#include "store/FormulaDatabase.h"

#include <QString>

// The program's state and rules without any window: the database connection,
// the custom formula file, the lists, the calculation. The main window, the
// command-line tool and the tests all drive one of these.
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
  // loads the custom formula file, lists the provinces and chooses the first.
  // Other failing queries throw NimbrelleError.
  OpenOutcome OpenDatabase();
  void CloseDatabase() { db.close(); }

  // The choices, run on the selection in `view`.
  CalcOutcome selectProvince() { return browser.selectProvince(); }
  CalcOutcome selectCity() { return browser.selectCity(); }
  CalcOutcome selectFormula() { return browser.selectFormula(); }
  CalcOutcome CalculateStorm() { return calc.CalculateStorm(); }

  // The last state in the settings file. LoadLastData returns the outcome of
  // its last calculation; it throws NimbrelleError on a failure.
  CalcOutcome LoadLastData();
  void SaveLastData();

  AppPaths paths;
  QString FormulaCount;
  QString DataUpdateDate;

  FormulaDatabase db;
  CustomFormulaFile custom;
  ViewState view;
  StormCalc calc;
  StormBrowser browser;

 private:
  QString password_;
};
