// nimbrelle-cli: the program's core from the command line.
#include "app/cli/CliCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#endif

std::vector<CliCommand>& CliCommands() {
  static std::vector<CliCommand> commands;
  return commands;
}

QString TakeOption(QStringList& args, const QString& name, const QString& fallback) {
  const int at = args.indexOf(name);
  if (at < 0 || at + 1 >= args.size()) return fallback;
  const QString value = args.at(at + 1);
  args.remove(at, 2);
  return value;
}

bool TakeFlag(QStringList& args, const QString& name) { return args.removeAll(name) > 0; }

namespace {
void printHelp(QTextStream& out) {
  out << "usage: nimbrelle-cli COMMAND [ARGS]\n\ncommands:\n";
  for (const CliCommand& c : CliCommands()) out << "  " << c.usage.leftJustified(28) << ' ' << c.summary << '\n';
}
}  // namespace

int main(int argc, char** argv) {
  // Report lines are padded by measuring text in the memo's font, which needs
  // a GUI application; without a display the offscreen platform serves.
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
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
    printHelp(out);
    return args.isEmpty() ? 2 : 0;
  }
  const QString name = args.takeFirst();
  for (const CliCommand& c : CliCommands()) {
    if (c.name == name) {
      if (args.contains(QStringLiteral("--help"))) {
        out << "usage: nimbrelle-cli " << c.usage << '\n' << c.summary << '\n';
        return 0;
      }
      return c.run(args, out, err);
    }
  }
  err << "nimbrelle-cli: 未知的命令 " << name << '\n';
  printHelp(err);
  return 2;
}
