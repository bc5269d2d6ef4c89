#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <vector>

// The words of one command as main() parsed them against the command's
// declared options: what a command reads, instead of the raw words.
class CliArgs {
 public:
  QStringList words;  // the other words, in order; after "--" every word is one

  // The value of "--name", or `fallback` when it was not given.
  QString value(const QString& option, const QString& fallback = QString()) const {
    const auto at = values_.constFind(option);
    return at == values_.constEnd() || at->isEmpty() ? fallback : at->first();
  }
  // Every value of an option that may be given more than once ("--attach").
  QStringList values(const QString& option) const { return values_.value(option); }
  // Whether an option or a flag was given.
  bool has(const QString& option) const { return values_.contains(option) || flags_.contains(option); }

  // How many of `words` came before a flag, for a flag that takes the words
  // after it as its own ("compile FILE --add PROVINCE CITY NAME"); -1 when it
  // was not given.
  int wordsBefore(const QString& flag) const { return flags_.value(flag, -1); }

  void addValue(const QString& option, const QString& value) { values_[option] << value; }
  void addFlag(const QString& flag, int wordsBefore) { flags_.insert(flag, wordsBefore); }

 private:
  QHash<QString, QStringList> values_;
  QHash<QString, int> flags_;
};

// One command of nimbrelle-cli. Each command registers itself from its own
// source file with a static CliRegistration.
struct CliCommand {
  QString name;
  QString usage;    // e.g. "eval EXPR"
  QString summary;  // one line for --help
  // Returns the exit status.
  std::function<int(const CliArgs& args, QTextStream& out, QTextStream& err)> run;
  // What the command accepts, checked and parsed before it runs, in one
  // place: options that take a value (each at most once, "--attach" as often
  // as wanted), flags, and how many other words (maxWords -1: any number).
  // With freeWords every word is the command's own, whatever it looks like.
  QStringList valueOptions = {};
  QStringList flags = {};
  int minWords = 0;
  int maxWords = 0;
  bool freeWords = false;
  // Draws text or pictures: runs in a GUI application, with the platform
  // plugin and the font database. The others run without them, which is
  // most of a short command's time.
  bool draws = false;
};

std::vector<CliCommand>& CliCommands();

struct CliRegistration {
  explicit CliRegistration(CliCommand command) { CliCommands().push_back(std::move(command)); }
};

// The message of a usage error: "nimbrelle-cli COMMAND：WHY", the usage and
// where to read more, on err. Returns the exit status 2.
int CliUsageError(QTextStream& err, const QString& command, const QString& why);

// The options of every command that reads the formulas.
inline const QString kAppDirOption = QStringLiteral("--app-dir");
