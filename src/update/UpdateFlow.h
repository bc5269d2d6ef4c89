#pragma once
#include "update/UpdateInstaller.h"
#include "update/UpdateVersion.h"

#include <QObject>
#include <QPointer>
#include <QTemporaryFile>
#include <memory>

class QNetworkAccessManager;
#include <QNetworkReply>

// The online update on Qt's event loop: the version check, then on request
// the download of the package's signed statement and of the package (never
// more bytes than the statement states), the checks and the installation.
// Nothing blocks; a window stays responsive and can cancel. Destroying the
// flow stops its request without another signal.
class UpdateFlow : public QObject {
  Q_OBJECT
 public:
  struct Settings {
    QString appDir;                             // the program folder
    QString currentVersion;                     // default: the program's version
    QByteArray publicKey;                       // default: the built-in key
    QStringList oldManifest;                    // default: the embedded manifest
    qint64 processId = 0;                       // default: this process
    QString processFile;                        // default: this program's file
    bool startProgram = true;                   // the new program is started once installed
    int readTimeoutMs = 30000;                  // no byte for this long ends a request
    qint64 maxPackageBytes = kMaxPackageBytes;  // a larger package is not downloaded
  };
  // The ceiling of a package's size, whatever its statement says.
  static constexpr qint64 kMaxPackageBytes = 200LL * 1024 * 1024;
  // Fills the defaults of `settings` that are left empty.
  static Settings WithDefaults(Settings settings);

  enum class CheckResult { Newer, Latest, Failed, Cancelled };
  enum class UpdateResult { Installed, Failed, Cancelled };

  explicit UpdateFlow(Settings settings, QObject* parent = nullptr);
  ~UpdateFlow() override;

  // Asks `url` (UpdateCheckURL) for the latest version; ends with checkFinished.
  void CheckForUpdate(const QString& url);
  // Downloads, checks and installs the version found; ends with updateFinished.
  void StartUpdate();
  // Sets the abort flag and stops the running request.
  void Cancel();

  bool Bool_UserAbort = false;
  QString UpdateCheckURL;  // percent-encoded as requested
  QString ini_DownZipURL;  // percent-encoded as requested
  const UpdateVersionInfo& info() const { return info_; }
  const UpdateInstaller::Result& installed() const { return installed_; }
  QString errorMessage() const { return error_; }  // without "出错："
  bool busy() const { return reply_ != nullptr; }

 signals:
  void checkFinished(UpdateFlow::CheckResult result);
  // The bar's scheme: a transfer sets maximum = expected bytes + 1000000 and
  // the position to the bytes received; the three installation steps add
  // 450000, 450000 and 100000.
  void progress(qint64 position, qint64 maximum);
  void updateFinished(UpdateFlow::UpdateResult result);

 private:
  QNetworkReply* get(const QString& encodedUrl);
  QString replyError(QNetworkReply* reply) const;
  void fetchPackage();
  void install();
  void finishUpdate(UpdateResult result, const QString& error = QString());
  void advance(qint64 amount);

  Settings settings_;
  QNetworkAccessManager* network_ = nullptr;
  QPointer<QNetworkReply> reply_;
  UpdateVersionInfo info_;
  UpdateInstaller::Result installed_;
  QString error_;
  QByteArray statement_;
  qint64 packageLimit_ = 0;
  std::unique_ptr<QTemporaryFile> package_;
  qint64 position_ = 0;
  qint64 maximum_ = 0;
};

// Percent-encodes an address (UTF-8; what an address may hold stays) and
// refuses what is not an http or https address.
QString EncodeUpdateUrl(const QString& address);
