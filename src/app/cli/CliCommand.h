#pragma once
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <vector>

// One command of nimbrelle-cli. Each command registers itself from its own
// source file with a static CliRegistration.
struct CliCommand {
  QString name;
  QString usage;    // e.g. "eval EXPR"
  QString summary;  // one line for --help
  // args: the words after the command name. Returns the exit status.
  std::function<int(const QStringList& args, QTextStream& out, QTextStream& err)> run;
  // What the command accepts, checked before it runs: options that take a
  // value (each at most once, "--attach" as often as wanted), flags, and
  // how many other words (maxWords -1: any number). With freeWords every
  // word is the command's own, whatever it looks like.
  QStringList valueOptions = {};
  QStringList flags = {};
  int minWords = 0;
  int maxWords = 0;
  bool freeWords = false;
};

std::vector<CliCommand>& CliCommands();

struct CliRegistration {
  explicit CliRegistration(CliCommand command) { CliCommands().push_back(std::move(command)); }
};

// The message of a usage error: "nimbrelle-cli COMMAND：WHY", the usage and
// where to read more, on err. Returns the exit status 2.
int CliUsageError(QTextStream& err, const QString& command, const QString& why);

// Takes "--name value" out of args; returns the value or `fallback`.
QString TakeOption(QStringList& args, const QString& name, const QString& fallback = QString());
// Takes a flag "--name" out of args.
bool TakeFlag(QStringList& args, const QString& name);
