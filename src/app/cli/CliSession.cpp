#include "app/cli/CliSession.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "browse/ChineseOrder.h"
#include "browse/StormBrowser.h"
#include "calc/ReportFont.h"

#include <QFile>
#include <cstdio>

CliSession::CliSession(const CliArgs& args) {
  const QString appDir = Platform::WithTrailingSeparator(args.value(kAppDirOption, Platform::ProgramDir()));
  AppPaths paths;
  paths.AppDir = appDir;
  paths.CustomFormulaFilePath = AppStart::ChooseCustomFormulaFilePath(appDir);
  session_ = std::make_unique<StormSession>(paths, ReportFontMeasure());
}

CliSession::~CliSession() {
#ifdef NIMBRELLE_TEST_HOOKS
  // The test build says what the command cost, so a test can hold a command
  // to one city load and one calculation.
  if (session_ && qEnvironmentVariableIsSet("NIMBRELLE_TEST_COUNTS"))
    std::fprintf(stderr, "city loads %d, calculations %d\n", session_->cityLoads(), session_->calculations());
#endif
  if (session_) session_->CloseDatabase();
  if (!workingFile_.isEmpty()) QFile::remove(workingFile_);
}

bool CliSession::open(QTextStream& err) {
  try {
    workingFile_ = AppStart::WriteWorkingDatabase();
    session_->paths.DatabaseFilePath = workingFile_;
    const StormSession::OpenOutcome outcome = session_->Connect();
    reportCustomFileProblems(err);
    switch (outcome.result) {
      case StormSession::OpenResult::Ok: return true;
      case StormSession::OpenResult::MissingFile: CliFail(err, outcome.message); return false;
      case StormSession::OpenResult::ConnectionFailed: CliFail(err, ErrorText(outcome.message)); return false;
      case StormSession::OpenResult::WrongVersion: CliFail(err, QStringLiteral("数据版本不符")); return false;
    }
  } catch (const NimbrelleError& e) {
    CliFail(err, ErrorText(e));
  }
  return false;
}

void CliSession::reportCustomFileProblems(QTextStream& err) {
  // Skipped lines and the like, once each: the rest of the file and the
  // database stay usable.
  const QStringList problems = session_->custom.TakeNewProblems();
  for (const QString& problem : problems) err << problem << '\n';
  err.flush();
}

bool CliSession::citiesOf(const QString& province, QStringList& cities, QTextStream& err) {
  const QStringList& provinces = session_->view.provinces;
  const int p = IndexOfName(provinces, province);
  if (p < 0) {
    CliFail(err, QStringLiteral("没有找到省份：%1").arg(province));
    return false;
  }
  cities = session_->citiesOf(provinces.at(p));
  return true;
}

bool CliSession::loadCity(const QString& province, const QString& city, QTextStream& err) {
  QStringList cities;
  if (!citiesOf(province, cities, err)) return false;
  const int c = IndexOfName(cities, city);
  if (c < 0) {
    CliFail(err, QStringLiteral("%1没有找到城市：%2").arg(province, city));
    return false;
  }
  const QStringList& provinces = session_->view.provinces;
  session_->loadCity(provinces.at(IndexOfName(provinces, province)), cities.at(c));
  return true;
}

bool CliSession::hasFormula(int number, QTextStream& err) {
  const LoadedCity& city = session_->city;
  // The items of the formula list: a city calculated automatically ends
  // with the result slot, which is no formula.
  if (number < 1 || number > city.count()) {
    CliFail(err, QStringLiteral("%1-%2没有第%3个公式").arg(city.province(), city.city()).arg(number));
    return false;
  }
  return true;
}

int CliFail(QTextStream& err, const QString& message) {
  err << message << '\n';
  err.flush();
  return 1;
}
