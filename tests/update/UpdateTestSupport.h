#pragma once
// Helpers of the update tests: a small HTTP server on 127.0.0.1 (a free port,
// stopped with the test), signed packages made with keys of the test, and a
// snapshot of a folder to show that a refused update changed nothing.
#include "base/Platform.h"
#include "update/UpdatePackage.h"
#include "update/UpdateSignature.h"
#include "update/UpdateStatement.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMap>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <functional>
#include <vector>

namespace UpdateTest {

struct Response {
  int status = 200;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  qint64 stallAfter = -1;  // send this many body bytes, then nothing more
  bool noLength = false;   // no Content-Length: the body ends when the connection does
};

struct Request {
  QByteArray path;
  QMap<QByteArray, QByteArray> headers;  // names in lower case
};

class HttpFixture : public QObject {
 public:
  HttpFixture() {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    server_.listen(QHostAddress::LocalHost, 0);
  }
  ~HttpFixture() override { server_.close(); }

  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  void route(const QByteArray& path, Response response) { routes_[path] = std::move(response); }
  const std::vector<Request>& requests() const { return requests_; }

 private:
  void serve(QTcpSocket* socket) {
    QByteArray& pending = buffers_[socket];
    pending += socket->readAll();
    const qsizetype end = pending.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = pending.left(end).split('\n');
    pending.clear();
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0) request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    requests_.push_back(request);
    const auto found = routes_.find(request.path);
    const Response response = found != routes_.end() ? *found : Response{404, "not found", {}, -1, false};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
    if (!response.noLength) head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto& h : response.headers) head += h.first + ": " + h.second + "\r\n";
    socket->write(head + "\r\n");
    if (response.stallAfter >= 0) {
      socket->write(response.body.left(response.stallAfter));
      socket->flush();
      return;  // keeps the connection open without another byte
    }
    socket->write(response.body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QMap<QByteArray, Response> routes_;
  QMap<QTcpSocket*, QByteArray> buffers_;
  std::vector<Request> requests_;
};

// Every file and link below `dir` with its bytes (links by their target),
// folders by name: equal snapshots mean nothing changed.
inline QMap<QString, QByteArray> Snapshot(const QString& dir) {
  QMap<QString, QByteArray> files;
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    const QString key = QDir(dir).relativeFilePath(path);
    if (info.isSymLink())
      files[key] = "-> " + info.symLinkTarget().toUtf8();
    else if (info.isDir())
      files[key + u'/'] = QByteArray();
    else {
      QFile f(path);
      f.open(QIODevice::ReadOnly);
      files[key] = f.readAll() + (info.isExecutable() ? "\n[x]" : "");
    }
  }
  return files;
}

// One hash of everything below `dir` (names, bytes, links, executable bits).
inline QByteArray TreeHash(const QString& dir) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  const auto files = Snapshot(dir);
  for (auto it = files.begin(); it != files.end(); ++it) {
    const QByteArray name = it.key().toUtf8();
    hash.addData(QByteArray::number(name.size()) + ':' + name + QByteArray::number(it.value().size()) + ':' +
                 it.value());
  }
  return hash.result().toHex();
}

inline void Write(const QString& path, const QByteArray& bytes);

// The signed statement of the package `bytes` as the release tool writes it.
inline QByteArray StatementOf(const QByteArray& bytes, const QString& version, const QByteArray& secretKey) {
  QTemporaryFile file;
  file.open();
  file.write(bytes);
  file.close();
  return UpdateStatement::Write(file.fileName(), version, secretKey);
}

inline void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
}

inline QByteArray Read(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

inline QByteArray Gbk(const QStringList& lines) {
  QStringEncoder gbk("GBK");
  return gbk.encode(lines.join(QStringLiteral("\r\n")));
}

// The program file of a version as this platform names it: "nimbrelle-1.22",
// on Windows "Nimbrelle Ver1.22.exe".
inline QString ProgramName(const QString& version) {
  return Platform::kWindows ? QStringLiteral("Nimbrelle Ver%1.exe").arg(version)
                            : QStringLiteral("nimbrelle-%1").arg(version);
}

// The package of a version 1.22 as the release tool makes it: a program
// file with its executable bit, a picture, and the manifest listing both.
inline std::vector<UpdatePackage::NewEntry> NewVersionEntries() {
  std::vector<UpdatePackage::NewEntry> entries;
  entries.push_back({ProgramName(QStringLiteral("1.22")), "#!/bin/sh\necho 1.22\n", QString(), 0100755});
  entries.push_back({QStringLiteral("res/北京.png"), "new picture", QString(), 0100644});
  entries.push_back(
      {QStringLiteral("update.ini"),
       Gbk({ProgramName(QStringLiteral("1.22")), QStringLiteral("res\\北京.png"), QStringLiteral("update.ini")}),
       QString(), 0100644});
  return entries;
}

// The running version's files in `appDir`, and its manifest.
inline QStringList MakeOldVersion(const QString& appDir) {
  Write(appDir + u'/' + ProgramName(QStringLiteral("1.21")), "old program");
  Write(appDir + QStringLiteral("/res/北京.png"), "old picture");
  Write(appDir + QStringLiteral("/res/天津-天津.png"), "old picture 2");
  Write(appDir + QStringLiteral("/update.ini"), "old manifest");
  Write(appDir + QStringLiteral("/自定义暴雨强度公式.txt"), "the user's own formulas");
  return {ProgramName(QStringLiteral("1.21")), QStringLiteral("res\\北京.png"), QStringLiteral("res\\天津-天津.png"),
          QStringLiteral("update.ini")};
}

}  // namespace UpdateTest
