#pragma once
#include "session/StormSession.h"

#include <QStringList>
#include <QTextStream>
#include <memory>

// A session for one command of nimbrelle-cli: the embedded database in its
// own working file (removed again at the end), the custom formula file of the
// program folder or of "--app-dir DIR" (in the user's data folder when that
// folder is not writable, as for the window). The settings file is neither
// read nor written.
class CliSession {
 public:
  // Takes "--app-dir DIR" out of args.
  explicit CliSession(QStringList& args);
  ~CliSession();

  // Opens the database as the window does; false (with the message on err)
  // when that fails.
  bool open(QTextStream& err);
  StormSession& session() { return *session_; }

  // Chooses the province and the city as the lists would; false (with the
  // message on err) when either is not listed. Errors of the choices are
  // thrown as NimbrelleError.
  bool chooseCity(const QString& province, const QString& city, QTextStream& err);
  // Selects the city's formula `number` (from 1); false (with the message on
  // err) when the city has no such formula.
  bool chooseFormula(int number, QTextStream& err);

 private:
  // The custom formula file's problems not reported yet, one line each.
  void reportCustomFileProblems(QTextStream& err);
  std::unique_ptr<StormSession> session_;
  QString workingFile_;
};

// Prints "出错：" + message style failures the way every command does.
int CliFail(QTextStream& err, const QString& message);
