#include "edit/PostFile.h"

#include "BuildConfig.h"
#include "base/ErrorText.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace {

// RFC 7578: the file name goes in as UTF-8; only the quote and line breaks
// need escaping inside the quoted string.
QByteArray QuotedFileName(const QString& name) {
  QByteArray bytes = name.toUtf8();
  bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
  return '"' + bytes + '"';
}

QUrl CheckedAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    throw NimbrelleError(QStringLiteral("服务器地址“%1”无效").arg(address));
  return url;
}

}  // namespace

QString PostFile(const QString& filePath, const QString& address, const PostOptions& options) {
  if (filePath.isEmpty()) return QString();
  const QUrl url = CheckedAddress(address);

  auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  std::unique_ptr<QHttpMultiPart> multipartOwner(multipart);
  auto* file = new QFile(filePath, multipart);
  if (!file->open(QIODevice::ReadOnly))
    throw NimbrelleError(QStringLiteral("无法读取文件“%1”：%2")
                             .arg(QDir::toNativeSeparators(filePath), FileErrorText(*file, FileAccess::Read)));
  QHttpPart part;
  part.setRawHeader("Content-Disposition",
                    "form-data; name=\"file\"; filename=" + QuotedFileName(QFileInfo(filePath).fileName()));
  part.setRawHeader("Content-Type", "application/zip");
  part.setBodyDevice(file);
  multipart->append(part);

  // One manager per upload: its cookie jar lives as long as the request and
  // its redirects.
  QNetworkAccessManager manager;
  manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Nimbrelle/") + NIMBRELLE_VERSION_TEXT);
  std::unique_ptr<QNetworkReply> reply(manager.post(request, multipart));
  multipartOwner.release()->setParent(reply.get());

  QEventLoop loop;
  QTimer idle;
  idle.setSingleShot(true);
  idle.setInterval(options.noProgressTimeoutMs);
  bool timedOut = false;
  bool cancelled = false;
  QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &idle, [&](qint64 sent, qint64 total) {
    idle.start();
    if (options.monitor) options.monitor->progress(sent, total > 0 ? total : 0);
  });
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &idle, [&](qint64, qint64) { idle.start(); });
  QObject::connect(reply.get(), &QNetworkReply::redirected, &idle, [&](const QUrl&) { idle.start(); });
  QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    reply->abort();
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

  if (options.monitor)
    options.monitor->started([&] {
      if (reply->isFinished()) return;
      cancelled = true;
      reply->abort();
    });
  idle.start();
  if (!reply->isFinished()) loop.exec();
  idle.stop();
  if (options.monitor) options.monitor->finished();

  if (cancelled) throw UploadCancelled();
  if (timedOut)
    throw NimbrelleError(QStringLiteral("服务器%1秒没有响应，分享未完成").arg(options.noProgressTimeoutMs / 1000.0));
  const QString failure = NetworkErrorText(*reply);
  if (!failure.isEmpty()) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString message = failure;
    // A plain-text refusal says why (our server's do, in Chinese); a web page
    // would not.
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const QString body = QString::fromUtf8(reply->read(4096)).trimmed();
    if (status.isValid() && type.startsWith(QLatin1String("text/plain")) && !body.isEmpty())
      message += QStringLiteral("：") + body;
    throw NimbrelleError(message);
  }
  return QString::fromUtf8(reply->readAll());
}
