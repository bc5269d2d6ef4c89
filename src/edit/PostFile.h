#pragma once
#include "base/NimbrelleError.h"

#include <QString>
#include <functional>

// Watches a running upload for the user: a window shows progress and offers
// a way to cancel it, while PostFile keeps the event loop turning.
class UploadMonitor {
 public:
  virtual ~UploadMonitor() = default;
  // The request is on its way; calling `cancel` (only until finished())
  // aborts it and PostFile throws UploadCancelled.
  virtual void started(const std::function<void()>& cancel) = 0;
  // Bytes of the package sent so far, of `total` (0 while unknown).
  virtual void progress(qint64 sent, qint64 total) = 0;
  // The request has ended, one way or another.
  virtual void finished() = 0;
};

// The user stopped the upload.
class UploadCancelled : public NimbrelleError {
 public:
  UploadCancelled() : NimbrelleError(QStringLiteral("分享已取消")) {}
};

struct PostOptions {
  // A request that neither sends nor receives a byte for this long is given
  // up as an error.
  int noProgressTimeoutMs = 30000;
  UploadMonitor* monitor = nullptr;
};

// Posts one file as a multipart form (field "file", the file's own name,
// "application/zip") to `address`, following redirects and keeping cookies,
// and returns the reply body decoded as UTF-8. An empty file path sends
// nothing and returns an empty text. A refused or broken connection, an HTTP
// status outside 2xx, the time-out and a cancel are NimbrelleErrors.
QString PostFile(const QString& filePath, const QString& address, const PostOptions& options = {});
