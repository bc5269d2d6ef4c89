// nimbrelle-cli: the program's core from the command line.
#include "app/cli/CliCommand.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <memory>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
// shellapi.h builds on the declarations of windows.h.
#include <shellapi.h>
#endif

std::vector<CliCommand>& CliCommands() {
  static std::vector<CliCommand> commands;
  return commands;
}

int CliUsageError(QTextStream& err, const QString& command, const QString& why) {
  for (const CliCommand& c : CliCommands()) {
    if (c.name != command) continue;
    err << QStringLiteral("nimbrelle-cli %1：%2").arg(command, why) << '\n'
        << QStringLiteral("用法：nimbrelle-cli %1").arg(c.usage) << '\n'
        << QStringLiteral("详见 nimbrelle-cli %1 --help").arg(command) << '\n';
    err.flush();
    return 2;
  }
  err << QStringLiteral("nimbrelle-cli：%1").arg(why) << '\n' << QStringLiteral("详见 nimbrelle-cli --help") << '\n';
  err.flush();
  return 2;
}

namespace {

bool looksLikeOption(const QString& word) {
  if (word.startsWith(QStringLiteral("--"))) return word.size() > 2;
  return word.size() > 1 && word.at(0) == u'-' && word.at(1).isLetter();
}

// QCommandLineParser reads every word with a leading '-' as an option, takes
// "--name=value" as a value and a single dash as the start of an option it
// may know. Here only "--name" is an option a command may know: "-x" (a
// letter after the dash) and "--name=value" are options none knows, and
// "-0.5" or "-" are ordinary words. This thin pre-pass hands the parser such
// words as references into the original list ("--" + kWord + index for an
// option, kWord + index for a word), which unwrap() turns back.
const QChar kWord(0xE000);

struct WrappedWords {
  QStringList original;
  QStringList forParser;
};

WrappedWords wrap(const QStringList& words) {
  WrappedWords w;
  w.original = words;
  w.forParser << QStringLiteral("nimbrelle-cli");  // parse() skips the program name
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& word = words.at(i);
    const QString ref = kWord + QString::number(i);
    if (looksLikeOption(word)) {
      const bool plainLong = word.startsWith(QStringLiteral("--")) && !word.contains(u'=') && word.at(2) != kWord;
      w.forParser << (plainLong ? word : QStringLiteral("--") + ref);
    } else {
      w.forParser << (word.startsWith(u'-') || word.startsWith(kWord) ? ref : word);
    }
  }
  return w;
}

// A value or word the parser gives back, as it was given.
QString unwrap(const WrappedWords& w, const QString& text) {
  QString ref = text;
  if (ref.startsWith(QStringLiteral("--") + kWord)) ref.remove(0, 2);
  if (!ref.startsWith(kWord)) return text;
  return w.original.value(ref.mid(1).toLongLong());
}

// An unknown option's name as the parser reports it, as it was given.
QString unknownWord(const WrappedWords& w, const QString& name) {
  return name.startsWith(kWord) ? unwrap(w, name) : QStringLiteral("--") + name;
}

// The first value option that comes again ("--attach" may), or an empty text.
QString firstRepeated(const CliCommand& c, const QStringList& names) {
  QStringList seen;
  for (const QString& name : names) {
    const QString option = QStringLiteral("--") + name;
    if (!c.valueOptions.contains(option) || option == QLatin1String("--attach")) continue;
    if (seen.contains(option)) return option;
    seen << option;
  }
  return QString();
}

// The words given to `c` read against its options into `parsed`; what is
// wrong with them, or an empty text. Options are looked for before "--"; the
// words after it are operands whatever they look like. The first fault in the
// order of the words is reported.
QString parseArguments(const CliCommand& c, const QStringList& args, CliArgs& parsed) {
  if (c.freeWords) {
    parsed.words = args;
    parsed.words.removeOne(QStringLiteral("--"));
  } else {
    const qsizetype dashes = args.indexOf(QStringLiteral("--"));
    const QStringList options = dashes < 0 ? args : args.first(dashes);
    const QStringList operands = dashes < 0 ? QStringList() : args.sliced(dashes + 1);
    QCommandLineParser parser;
    for (const QString& name : c.valueOptions)
      parser.addOption(QCommandLineOption(name.mid(2), QString(), QStringLiteral("v")));
    for (const QString& name : c.flags) parser.addOption(QCommandLineOption(name.mid(2)));
    const WrappedWords wrapped = wrap(options);
    const bool parsedOk = parser.parse(wrapped.forParser);
    QStringList unknown = parser.unknownOptionNames();
    QString repeated = firstRepeated(c, parser.optionNames());
    if (!unknown.isEmpty() && !repeated.isEmpty()) {
      // Both faults: the shortest start of the words with one of them shows
      // which comes first.
      for (qsizetype n = 2; n <= wrapped.forParser.size(); ++n) {
        parser.parse(wrapped.forParser.first(n));
        unknown = parser.unknownOptionNames();
        repeated = firstRepeated(c, parser.optionNames());
        if (!unknown.isEmpty() || !repeated.isEmpty()) break;
      }
    }
    if (!unknown.isEmpty()) return QStringLiteral("未知的选项“%1”").arg(unknownWord(wrapped, unknown.first()));
    if (!repeated.isEmpty()) return QStringLiteral("选项 %1 只能给出一次").arg(repeated);
    // The parser's only other fault: a value option as the last word.
    if (!parsedOk) return QStringLiteral("选项 %1 缺少数值").arg(options.last());
    for (const QString& name : c.valueOptions)
      for (const QString& value : parser.values(name.mid(2))) parsed.addValue(name, unwrap(wrapped, value));
    // Where each flag stood among the words: the parser has accepted every
    // option, so an option's value is the word after it.
    int wordsSoFar = 0;
    for (qsizetype i = 0; i < options.size(); ++i) {
      const QString& word = options.at(i);
      if (c.valueOptions.contains(word)) {
        ++i;
      } else if (c.flags.contains(word)) {
        if (parsed.wordsBefore(word) < 0) parsed.addFlag(word, wordsSoFar);
      } else if (!looksLikeOption(word)) {
        ++wordsSoFar;
      }
    }
    for (const QString& word : parser.positionalArguments()) parsed.words << unwrap(wrapped, word);
    parsed.words << operands;
  }
  const QStringList& words = parsed.words;
  if (words.size() < c.minWords)
    return words.isEmpty() ? QStringLiteral("缺少参数")
                           : QStringLiteral("参数不足（需要%1个，只有%2个）").arg(c.minWords).arg(words.size());
  if (c.maxWords >= 0 && words.size() > c.maxWords) return QStringLiteral("多余的参数“%1”").arg(words.at(c.maxWords));
  return QString();
}

void printHelp(QTextStream& out) {
  out << "usage: nimbrelle-cli COMMAND [ARGS]\n\ncommands:\n";
  for (const CliCommand& c : CliCommands()) out << "  " << c.usage.leftJustified(28) << ' ' << c.summary << '\n';
}
}  // namespace

int main(int argc, char** argv) {
  // A command that draws needs a GUI application; without a display the
  // offscreen platform serves.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
#ifndef Q_OS_WIN
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  }
#ifdef Q_OS_UNIX
  // Without a desktop session Qt complains on stderr about the runtime
  // folder; give it the private folder it would pick anyway.
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const QString runtime = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(getuid());
    if (QDir().mkpath(runtime) && QFileInfo(runtime).ownerId() == getuid()) {
      QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
  }
#endif
  // Qt takes the options it knows (-style, -platform, -reverse, ...) out of
  // argv, yet "--style" is an option of the edit commands and a city may have
  // any name: the words are read before Qt sees them, and Qt gets none.
  QStringList args;
#ifdef Q_OS_WIN
  // The command line in UTF-16 keeps names outside the ANSI code page.
  int count = 0;
  if (LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) args << QString::fromWCharArray(words[i]);
    LocalFree(words);
  }
#else
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
#endif
  const CliCommand* command = nullptr;
  if (!args.isEmpty()) {
    for (const CliCommand& c : CliCommands())
      if (c.name == args.first()) command = &c;
  }
  int qtArgc = 1;
  const std::unique_ptr<QCoreApplication> app = command && command->draws
                                                    ? std::make_unique<QGuiApplication>(qtArgc, argv)
                                                    : std::make_unique<QCoreApplication>(qtArgc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  if (args.isEmpty()) {
    printHelp(out);
    err << QStringLiteral("nimbrelle-cli：缺少命令。详见 nimbrelle-cli --help") << '\n';
    return 2;
  }
  if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
    if (args.size() > 1) return CliUsageError(err, QString(), QStringLiteral("多余的参数“%1”").arg(args.at(1)));
    printHelp(out);
    return 0;
  }
  const QString name = args.takeFirst();
  if (command) {
    const CliCommand& c = *command;
    const qsizetype optionsEnd = args.indexOf(QStringLiteral("--"));
    for (const QString& help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
      const qsizetype at = args.indexOf(help);
      if (at >= 0 && (optionsEnd < 0 || at < optionsEnd) && !(c.freeWords && help == QLatin1String("-h"))) {
        out << "usage: nimbrelle-cli " << c.usage << '\n' << c.summary << '\n';
        return 0;
      }
    }
    CliArgs parsed;
    const QString why = parseArguments(c, args, parsed);
    if (!why.isEmpty()) return CliUsageError(err, c.name, why);
    return c.run(parsed, out, err);
  }
  err << QStringLiteral("nimbrelle-cli：未知的命令“%1”。详见 nimbrelle-cli --help").arg(name) << '\n';
  printHelp(err);
  return 2;
}
