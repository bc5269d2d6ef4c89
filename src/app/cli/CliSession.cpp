#include "app/cli/CliSession.h"

#include "app/cli/CliCommand.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "browse/ChineseOrder.h"
#include "common/MemoFont.h"

#include <QFile>

CliSession::CliSession(QStringList& args) {
  const QString appDir =
      Platform::WithTrailingSeparator(TakeOption(args, QStringLiteral("--app-dir"), Platform::ProgramDir()));
  AppPaths paths;
  paths.AppDir = appDir;
  paths.CustomFormulaFilePath = AppStart::ChooseCustomFormulaFilePath(appDir);
  session_ = std::make_unique<StormSession>(paths, MemoFontMeasure());
}

CliSession::~CliSession() {
  if (session_) session_->CloseDatabase();
  if (!workingFile_.isEmpty()) QFile::remove(workingFile_);
}

bool CliSession::open(QTextStream& err) {
  try {
    workingFile_ = AppStart::WriteWorkingDatabase();
    session_->paths.DatabaseFilePath = workingFile_;
    const StormSession::OpenOutcome outcome = session_->OpenDatabase();
    reportCustomFileProblems(err);
    switch (outcome.result) {
      case StormSession::OpenResult::Ok: return true;
      case StormSession::OpenResult::MissingFile: CliFail(err, outcome.message); return false;
      case StormSession::OpenResult::ConnectionFailed: CliFail(err, ErrorText(outcome.message)); return false;
      case StormSession::OpenResult::WrongVersion: CliFail(err, QStringLiteral("数据版本不符")); return false;
    }
  } catch (const NimbrelleError& e) {
    // An error of the first province's choice (a bad custom line, say) is
    // that province's: with the connection open and the provinces listed,
    // the command goes on and meets it only where it asks for that province.
    if (session_->db.isOpen() && !session_->view.provinces.isEmpty()) return true;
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

bool CliSession::chooseCity(const QString& province, const QString& city, QTextStream& err) {
  StormSession& s = *session_;
  const int p = IndexOfName(s.view.provinces, province);
  if (p < 0) {
    CliFail(err, QStringLiteral("没有找到省份：%1").arg(province));
    return false;
  }
  s.view.provinceIndex = p;
  s.selectProvince();
  const int c = IndexOfName(s.view.cities, city);
  if (c < 0) {
    CliFail(err, QStringLiteral("%1没有找到城市：%2").arg(province, city));
    return false;
  }
  s.view.cityIndex = c;
  s.selectCity();
  return true;
}

bool CliSession::chooseFormula(int number, QTextStream& err) {
  StormSession& s = *session_;
  const auto& records = s.calc.formulaItemRecords;
  const int index = number - 1;
  if (index < 0 || index >= int(records.size()) || records[std::size_t(index)] == nullptr) {
    const ViewState& v = s.view;
    CliFail(err, QStringLiteral("%1-%2没有第%3个公式")
                     .arg(v.provinces.value(v.provinceIndex), v.cities.value(v.cityIndex))
                     .arg(number));
    return false;
  }
  s.view.formulaIndex = index;
  return true;
}

int CliFail(QTextStream& err, const QString& message) {
  err << message << '\n';
  err.flush();
  return 1;
}
