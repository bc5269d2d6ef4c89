#pragma once
#include "app/cli/CliCommand.h"
#include "session/StormSession.h"

#include <QTextStream>
#include <memory>

// A session for one command of nimbrelle-cli: the embedded database in its
// own working file (removed again at the end), the custom formula file of the
// program folder or of "--app-dir DIR" (in the user's data folder when that
// folder is not writable, as for the window). The settings file is neither
// read nor written.
class CliSession {
 public:
  explicit CliSession(const CliArgs& args);
  ~CliSession();

  // Opens the database and lists the provinces; nothing is chosen or
  // calculated. False (with the message on err) when that fails.
  bool open(QTextStream& err);
  StormSession& session() { return *session_; }

  // The cities of a listed province; false (with the message on err) when
  // the province is not listed. Errors of the query are thrown as
  // NimbrelleError.
  bool citiesOf(const QString& province, QStringList& cities, QTextStream& err);
  // Loads the city of a province as the lists name them (without
  // calculating); false (with the message on err) when either is not listed.
  // Errors of the loading are thrown as NimbrelleError.
  bool loadCity(const QString& province, const QString& city, QTextStream& err);
  // Checks that the loaded city has formula `number` (from 1) in its list;
  // false (with the message on err) when it has not.
  bool hasFormula(int number, QTextStream& err);

 private:
  // The custom formula file's problems not reported yet, one line each.
  void reportCustomFileProblems(QTextStream& err);
  std::unique_ptr<StormSession> session_;
  QString workingFile_;
};

// Prints "出错：" + message style failures the way every command does.
int CliFail(QTextStream& err, const QString& message);
