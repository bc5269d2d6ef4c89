#include "app/cli/CliSession.h"

#include "app/MemoFont.h"
#include "app/Platform.h"
#include "app/cli/CliCommand.h"
#include "store/NimbrelleError.h"

#include <QFile>

CliSession::CliSession(QStringList& args) {
  const QString appDir = Platform::WithTrailingSeparator(TakeOption(args, QStringLiteral("--app-dir"), Platform::ProgramDir()));
  AppPaths paths;
  paths.AppDir = appDir;
  paths.CustomFormulaFilePath = AppStart::CustomFormulaFilePath(appDir);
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
    switch (outcome.result) {
      case StormSession::OpenResult::Ok: return true;
      case StormSession::OpenResult::MissingFile: CliFail(err, outcome.message); return false;
      case StormSession::OpenResult::ConnectionFailed: CliFail(err, QStringLiteral("出错：") + outcome.message); return false;
      case StormSession::OpenResult::WrongVersion: CliFail(err, QStringLiteral("数据版本不符")); return false;
    }
  } catch (const NimbrelleError& e) {
    // An error of the first province's choice (a bad custom line, say) is
    // that province's: with the connection open and the provinces listed,
    // the command goes on and meets it only where it asks for that province.
    if (session_->db.isOpen() && !session_->view.provinces.isEmpty()) return true;
    CliFail(err, QStringLiteral("出错：") + e.message());
  }
  return false;
}

int CliFail(QTextStream& err, const QString& message) {
  err << message << '\n';
  err.flush();
  return 1;
}
