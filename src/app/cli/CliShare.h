#pragma once
#include "app/cli/CliCommand.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

class StormSession;

// The sharing options of the commands that save a formula:
// --share [--memo TEXT] [--source TEXT] [--attach FILE]... [--server URL].
struct CliShareOptions {
  bool share = false;
  QString memo;
  QString source;
  QStringList attachments;  // absolute paths
  QString server;           // empty: the setting "服务器"
};

// Plain text, so that usage texts of other files may be built from it at
// start-up.
inline constexpr char kCliShareUsage[] = "[--share [--memo TEXT] [--source TEXT] [--attach FILE]... [--server URL]]";

// The sharing options a command declares: those with a value, and the flag.
QStringList CliShareValueOptions();
QStringList CliShareFlags();

// The options given; false with `why` when a sharing option comes without
// --share.
bool ShareOptionsOf(const CliArgs& args, CliShareOptions& options, QString& why);

// Shares the session's custom formula file as it is now, with the contact
// number of the settings file; prints the server's reply on out. Returns 0,
// or 1 after "出错：…" on err.
int RunCliShare(const CliShareOptions& options, const StormSession& session, QTextStream& out, QTextStream& err);
