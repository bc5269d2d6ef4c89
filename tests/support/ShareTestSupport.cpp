#include "support/ShareTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtEndian>

#ifndef NIMBRELLE_SERVER_PROGRAM
#define NIMBRELLE_SERVER_PROGRAM ""  // built on Unix only
#endif

namespace ShareTestSupport {

bool ServerProcess::Built() { return !QStringLiteral(NIMBRELLE_SERVER_PROGRAM).isEmpty(); }

ServerProcess::ServerProcess(const QStringList& extraArguments) {
  if (QStringLiteral(NIMBRELLE_SERVER_PROGRAM).isEmpty()) {
    output_ = QStringLiteral("nimbrelle-server is not built here");
    return;
  }
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(
      QStringLiteral(NIMBRELLE_SERVER_PROGRAM),
      QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), data_.path()} +
          extraArguments);
  const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
    process_.waitForReadyRead(200);
    output_ += QString::fromUtf8(process_.readAll());
    const auto match = listening.match(output_);
    if (match.hasMatch()) {
      port_ = match.captured(1).toInt();
      return;
    }
  }
}

ServerProcess::~ServerProcess() { terminate(); }

int ServerProcess::terminate() {
  if (process_.state() == QProcess::NotRunning)
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  process_.terminate();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
    return -1;
  }
  output_ += QString::fromUtf8(process_.readAll());
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QStringList ServerProcess::storedPackages() const {
  QStringList files;
  QDirIterator it(data_.path() + QStringLiteral("/uploads"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(it.next());
  files.sort();
  return files;
}

CannedServer::CannedServer(QByteArray reply, QByteArray firstReply)
    : reply_(std::move(reply)), firstReply_(std::move(firstReply)) {
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      auto buffer = std::make_shared<QByteArray>();
      connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        const QRegularExpression length(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
        const auto match = length.match(QString::fromLatin1(buffer->left(end)));
        const qsizetype body = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        if (buffer->size() < end + 4 + body) return;
        // Counted when a request is whole: the client may open a connection
        // before it needs it, and that must not take the first reply.
        ++requests_;
        last_ = *buffer;
        const QByteArray& reply = requests_ == 1 && !firstReply_.isEmpty() ? firstReply_ : reply_;
        if (reply.isEmpty()) return;  // keeps the caller waiting
        socket->write(reply);
        socket->disconnectFromHost();
      });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

quint16 ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

QMap<QString, quint16> ZipEntryFlags(const QByteArray& zip) {
  QMap<QString, quint16> flags;
  qsizetype at = 0;
  while ((at = zip.indexOf(QByteArray("PK\x01\x02", 4), at)) >= 0 && at + 46 <= zip.size()) {
    const auto* p = reinterpret_cast<const uchar*>(zip.constData() + at);
    const quint16 flag = qFromLittleEndian<quint16>(p + 8);
    const quint16 nameLength = qFromLittleEndian<quint16>(p + 28);
    flags.insert(QString::fromUtf8(zip.mid(at + 46, nameLength)), flag);
    at += 46 + nameLength;
  }
  return flags;
}

}  // namespace ShareTestSupport
