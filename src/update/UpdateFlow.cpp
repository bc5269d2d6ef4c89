/*
 * Drives an online update as a chain of network replies, where the finished handler of one stage
 * starts the next. CheckForUpdate fills info_, which StartUpdate needs; the statement StartUpdate
 * fetches sets packageLimit_, fetchPackage streams the package into a temporary file, and install
 * passes that file to UpdateInstaller. The stages share reply_, error_, position_ and maximum_, so
 * only one request may run at a time. A handler that stops a transfer sets error_ before it calls
 * abort(), and the finished handler turns that into the reported result.
 */
#include "update/UpdateFlow.h"

#include "BuildConfig.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "update/UpdateManifest.h"
#include "update/UpdateSignature.h"
#include "update/UpdateStatement.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
constexpr qint64 kReplyLimit = 1 << 20;         // a version file is a few lines; a web page at most
constexpr qint64 kPackageReadBuffer = 1 << 20;  // what the reply may hold before it is written out
// Indexed by the step number UpdateInstaller::Install reports. The three add up to 1000000, the
// amount fetchPackage adds to maximum_, so the bar ends exactly full when the announced size was
// received.
constexpr qint64 kInstallSteps[] = {450000, 450000, 100000};
}  // namespace

// Throws a NimbrelleError for a refused address. The result is pure ASCII ("/a b" becomes
// "/a%20b"), so the Latin-1 conversions here and in get() lose nothing.
QString EncodeUpdateUrl(const QString& address) {
  const QUrl url(address.trimmed(), QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    throw NimbrelleError(QStringLiteral("升级地址“%1”无效").arg(address));
  return QString::fromLatin1(url.toEncoded());
}

UpdateFlow::Settings UpdateFlow::WithDefaults(Settings settings) {
  if (settings.currentVersion.isEmpty()) settings.currentVersion = QStringLiteral(NIMBRELLE_VERSION_TEXT);
  if (settings.publicKey.isEmpty()) settings.publicKey = UpdateSignature::BuiltInPublicKey();
  if (settings.oldManifest.isEmpty()) settings.oldManifest = UpdateManifest::Embedded();
  // The program's file is filled in only along with its own process id: a caller who names another
  // process keeps its processFile as given, even when empty.
  if (settings.processId == 0) {
    settings.processId = QCoreApplication::applicationPid();
    if (settings.processFile.isEmpty()) settings.processFile = Platform::ProgramFile();
  }
  return settings;
}

UpdateFlow::UpdateFlow(Settings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), network_(new QNetworkAccessManager(this)) {
  network_->setCookieJar(new QNetworkCookieJar(network_));
  // Redirects are followed unless they lead from https down to http.
  network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

UpdateFlow::~UpdateFlow() {
  // The aborted reply finishes at once: nothing of this half-destroyed flow
  // may hear it.
  if (reply_) {
    disconnect(reply_, nullptr, this, nullptr);
    reply_->abort();
  }
}

// Records the request in reply_, which Cancel, busy and the destructor rely on. The finished
// handlers clear it and delete the reply.
QNetworkReply* UpdateFlow::get(const QString& encodedUrl) {
  QNetworkRequest request{QUrl::fromEncoded(encodedUrl.toLatin1())};
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("NimbrelleUpdate"));
  request.setMaximumRedirectsAllowed(10);
  request.setTransferTimeout(settings_.readTimeoutMs);
  reply_ = network_->get(request);
  return reply_;
}

// Returns the text for a failed reply; callers take an empty string as success.
QString UpdateFlow::replyError(QNetworkReply* reply) const {
  // Stopped by the transfer time-out (or by the flow itself, whose own
  // reasons are set before): the time-out says how long it waited.
  const bool timedOut =
      reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A stalled reply with status 200, or with no status yet, gets the time-out text, where 30000 ms
  // reads as 30 seconds. With a status such as 404 the server's answer explains more, so
  // NetworkErrorText words it.
  if (timedOut && !(status.isValid() && (status.toInt() < 200 || status.toInt() > 299)))
    return QStringLiteral("%1 秒内没有收到服务器的数据（%2）")
        .arg(settings_.readTimeoutMs / 1000)
        .arg(reply->url().toDisplayString());
  return NetworkErrorText(*reply);
}

void UpdateFlow::CheckForUpdate(const QString& url) {
  // The flag is cleared here and not in StartUpdate, so a new check is what ends an earlier
  // cancellation.
  Bool_UserAbort = false;
  error_.clear();
  try {
    UpdateCheckURL = EncodeUpdateUrl(url);
  } catch (const NimbrelleError& e) {
    // Reported from the event loop, as every other outcome, so that a caller
    // connected after this call still hears it.
    error_ = e.message();
    QTimer::singleShot(0, this, [this] { emit checkFinished(CheckResult::Failed); });
    return;
  }
  QNetworkReply* reply = get(UpdateCheckURL);
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    // The body stays in the reply until it has finished, so the bytes available are all that has
    // come so far.
    if (reply->bytesAvailable() > kReplyLimit) {
      error_ = QStringLiteral("服务器返回的版本信息过长");
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    reply_ = nullptr;
    position_ = maximum_ = 0;
    emit progress(0, 0);
    // Tested before any error, because an aborted reply also carries an error and would otherwise
    // be reported as Failed.
    if (Bool_UserAbort) {
      emit checkFinished(CheckResult::Cancelled);
      return;
    }
    try {
      // The flow's own reason wins over the reply's error, which after abort() would only say that
      // the operation was cancelled.
      if (!error_.isEmpty()) throw NimbrelleError(error_);
      const QString failure = replyError(reply);
      if (!failure.isEmpty()) throw NimbrelleError(failure);
      info_ = UpdateVersion::ParseVersionFile(reply->readAll());
      const bool newer = UpdateVersion::IsNewer(info_.version, settings_.currentVersion);
      emit checkFinished(newer ? CheckResult::Newer : CheckResult::Latest);
    } catch (const NimbrelleError& e) {
      error_ = e.message();
      emit checkFinished(CheckResult::Failed);
    }
  });
}

// Uses the package address and version that the last successful check left in info_.
void UpdateFlow::StartUpdate() {
  error_.clear();
  installed_ = {};
  statement_.clear();
  try {
    // Tried before any download, so a folder that cannot be written costs the user no waiting.
    UpdateInstaller::CheckWritable(settings_.appDir);
    ini_DownZipURL = EncodeUpdateUrl(info_.packageUrl);
  } catch (const NimbrelleError& e) {
    QTimer::singleShot(0, this, [this, message = e.message()] { finishUpdate(UpdateResult::Failed, message); });
    return;
  }
  // The signed statement first: without it the package is not even fetched,
  // and it says how many bytes the package may have.
  QNetworkReply* reply = get(ini_DownZipURL + QLatin1String(UpdateStatement::kSuffix));
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    if (reply->bytesAvailable() > UpdateStatement::kMaxBytes) {
      error_ = QStringLiteral("升级包的签名声明格式有误，已拒绝升级");
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    reply_ = nullptr;
    if (Bool_UserAbort) return finishUpdate(UpdateResult::Cancelled);
    if (!error_.isEmpty()) return finishUpdate(UpdateResult::Failed, error_);
    const QString failure = replyError(reply);
    // A missing statement gets its own message, so this test must come before the general failure
    // text.
    if (reply->error() == QNetworkReply::ContentNotFoundError)
      return finishUpdate(UpdateResult::Failed, QStringLiteral("服务器上没有升级包的签名，已拒绝升级"));
    if (!failure.isEmpty()) return finishUpdate(UpdateResult::Failed, failure);
    statement_ = reply->readAll();
    try {
      // Install checks the statement again with the package; this earlier check decides whether
      // the package is fetched at all.
      const UpdateStatement statement =
          UpdateInstaller::CheckStatement(statement_, settings_.publicKey, info_.version, settings_.currentVersion);
      if (statement.size > settings_.maxPackageBytes)
        throw NimbrelleError(QStringLiteral("升级包有 %1 字节，超过了 %2 字节的上限，已拒绝升级")
                                 .arg(statement.size)
                                 .arg(settings_.maxPackageBytes));
      // From here on this is the most bytes fetchPackage accepts.
      packageLimit_ = statement.size;
    } catch (const NimbrelleError& e) {
      return finishUpdate(UpdateResult::Failed, e.message());
    }
    fetchPackage();
  });
}

void UpdateFlow::fetchPackage() {
  // The package waits in the temporary folder until it has passed its checks:
  // a refused package leaves the program folder as it was.
  package_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/nimbrelle-update-XXXXXX.zip"));
  if (!package_->open())
    return finishUpdate(
        UpdateResult::Failed,
        QStringLiteral("无法在临时文件夹中建立升级包：%1").arg(FileErrorText(*package_, FileAccess::Write)));
  QNetworkReply* reply = get(ini_DownZipURL);
  // With a bounded buffer the reply stops reading from the network until readyRead has emptied it,
  // so a large package is not held in memory.
  reply->setReadBufferSize(kPackageReadBuffer);
  // error_ is set before abort(), since the finished handler runs at once and reads it.
  const auto tooLarge = [this, reply] {
    error_ = QStringLiteral("升级包比签名声明的 %1 字节大，已停止下载").arg(packageLimit_);
    reply->abort();
  };
  // The bar follows the bytes as they are written (readyRead is not
  // throttled the way the reply's progress signal is).
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, tooLarge] {
    // Without a Content-Length the header reads as 0, and the stated size serves as the bar's
    // length. An announced 5000000 bytes gives a maximum of 6000000.
    const qint64 announced = std::max<qint64>(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 0);
    if (announced > packageLimit_) return tooLarge();
    maximum_ = (announced > 0 ? announced : packageLimit_) + 1000000;
    position_ = 0;
    emit progress(position_, maximum_);
  });
  connect(reply, &QNetworkReply::readyRead, this, [this, reply, tooLarge] {
    // After a failure nothing more is written.
    if (!error_.isEmpty()) return;
    // Never a byte beyond the stated size on the disk.
    if (position_ + reply->bytesAvailable() > packageLimit_) return tooLarge();
    const QByteArray data = reply->readAll();
    if (package_->write(data) != data.size()) {
      error_ = QStringLiteral("无法写出升级包：%1").arg(FileErrorText(*package_, FileAccess::Write));
      reply->abort();
      return;
    }
    position_ += data.size();
    emit progress(position_, maximum_);
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    reply_ = nullptr;
    // Bytes may still be buffered when the reply finishes, so the last part is written here under
    // the same limit. An aborted reply is no longer open and is passed over.
    if (error_.isEmpty() && reply->isOpen() && reply->bytesAvailable() > 0) {
      if (position_ + reply->bytesAvailable() > packageLimit_) {
        error_ = QStringLiteral("升级包比签名声明的 %1 字节大，已停止下载").arg(packageLimit_);
      } else {
        const QByteArray rest = reply->readAll();
        if (package_->write(rest) != rest.size())
          error_ = QStringLiteral("无法写出升级包：%1").arg(FileErrorText(*package_, FileAccess::Write));
        position_ += rest.size();
      }
    }
    // write() may only have filled the file's buffer; a full disk can show up first at the flush.
    if (error_.isEmpty() && !package_->flush())
      error_ = QStringLiteral("无法写出升级包：%1").arg(FileErrorText(*package_, FileAccess::Write));
    // Closing keeps the file on disk for the installer to open by name; it is deleted when
    // package_ is reset.
    package_->close();
    if (Bool_UserAbort) return finishUpdate(UpdateResult::Cancelled);
    if (!error_.isEmpty()) return finishUpdate(UpdateResult::Failed, error_);
    const QString failure = replyError(reply);
    if (!failure.isEmpty()) return finishUpdate(UpdateResult::Failed, failure);
    install();
  });
}

void UpdateFlow::advance(qint64 amount) {
  position_ += amount;
  emit progress(position_, maximum_);
}

// Runs within the finished handler and returns only when the installer is done or has thrown.
void UpdateFlow::install() {
  UpdateInstaller::Request request;
  request.appDir = settings_.appDir;
  request.packagePath = package_->fileName();
  request.statement = statement_;
  request.publicKey = settings_.publicKey;
  request.offeredVersion = info_.version;
  request.currentVersion = settings_.currentVersion;
  request.oldManifest = settings_.oldManifest;
  request.processId = settings_.processId;
  request.processFile = settings_.processFile;
  request.startProgram = settings_.startProgram;
  try {
    installed_ = UpdateInstaller::Install(request, [this](int step) { advance(kInstallSteps[step]); });
  } catch (const NimbrelleError& e) {
    return finishUpdate(UpdateResult::Failed, e.message());
  }
  finishUpdate(UpdateResult::Installed);
}

// Each outcome of StartUpdate ends here. The temporary file is gone before the signal, and the
// default empty text clears error_ on success or cancellation.
void UpdateFlow::finishUpdate(UpdateResult result, const QString& error) {
  error_ = error;
  package_.reset();  // a partial or refused package is removed at once
  emit updateFinished(result);
}

void UpdateFlow::Cancel() {
  // Set before abort(), whose finished handler reads it at once. With no request running, only the
  // flag changes.
  Bool_UserAbort = true;
  if (reply_) reply_->abort();
}
