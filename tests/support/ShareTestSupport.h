#pragma once
#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

// Helpers for the tests that share formulas over the network. Every server
// here listens on 127.0.0.1 only, on a free port, and is stopped by its
// destructor.
namespace ShareTestSupport {

// nimbrelle-server started as a user would, on a free loopback port, with a
// data folder of its own.
class ServerProcess {
 public:
  explicit ServerProcess(const QStringList& extraArguments = {});
  ~ServerProcess();
  // Whether this build has the server to start: it is a Linux program, so a
  // Windows build's tests (under Wine) have none.
  static bool Built();
  bool running() const { return port_ > 0; }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  QString dataDir() const { return data_.path(); }
  // Stored packages (full paths), oldest folder first.
  QStringList storedPackages() const;
  // Sends SIGTERM and waits; the exit code, or -1 when it did not end.
  int terminate();
  QString output() const { return output_; }

 private:
  QTemporaryDir data_;
  QProcess process_;
  int port_ = 0;
  QString output_;
};

// Skips a test that needs the maker's server where there is none.
#define SKIP_WITHOUT_SERVER_PROGRAM() \
  if (!ShareTestSupport::ServerProcess::Built()) GTEST_SKIP() << "nimbrelle-server is a Linux program"

// A loopback server answering every request with the same raw reply once the
// request's body has arrived (the first request with `firstReply` when one is
// given); with an empty reply it never answers.
class CannedServer : public QObject {
 public:
  explicit CannedServer(QByteArray reply, QByteArray firstReply = {});
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  int requests() const { return requests_; }
  QByteArray lastRequest() const { return last_; }

 private:
  QTcpServer server_;
  QByteArray reply_;
  QByteArray firstReply_;
  int requests_ = 0;
  QByteArray last_;
};

// A loopback port nothing listens on.
quint16 ClosedPort();

// Flags of the general-purpose field of each entry, read from the central
// directory of the zip bytes, by entry name (UTF-8).
QMap<QString, quint16> ZipEntryFlags(const QByteArray& zipBytes);

}  // namespace ShareTestSupport
