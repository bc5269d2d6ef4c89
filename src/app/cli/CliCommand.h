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
};

std::vector<CliCommand>& CliCommands();

struct CliRegistration {
  explicit CliRegistration(CliCommand command) { CliCommands().push_back(std::move(command)); }
};

// Takes "--name value" out of args; returns the value or `fallback`.
QString TakeOption(QStringList& args, const QString& name, const QString& fallback = QString());
// Takes a flag "--name" out of args.
bool TakeFlag(QStringList& args, const QString& name);
