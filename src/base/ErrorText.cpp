#include "base/ErrorText.h"

#include "base/NimbrelleError.h"
#include "base/Platform.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QNetworkReply>
#include <QStorageInfo>
#include <QUrl>
#include <new>
#include <stdexcept>

QString ErrorText(const QString& message) { return QStringLiteral("出错：") + message; }

QString ErrorText(const std::exception& error) { return ErrorText(ExceptionText(error)); }

namespace {

// Nearly nothing left on the volume of `folder` (what a failed write on a
// full disk leaves behind once its partial file is gone is small too).
bool diskNearlyFull(const QString& folder) {
  const QStorageInfo storage(folder);
  return storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < 4 * 1024 * 1024;
}

// Why a file could not be opened, from what the file system shows now.
QString openFailure(const QString& path, FileAccess access) {
  const QFileInfo info(path);
  const QFileInfo folder(info.absolutePath());
  if (info.isDir()) return QStringLiteral("这是一个文件夹，不是文件");
  if (!folder.exists()) return QStringLiteral("文件夹“%1”不存在").arg(QDir::toNativeSeparators(folder.filePath()));
  if (!folder.isDir()) return QStringLiteral("“%1”不是文件夹").arg(QDir::toNativeSeparators(folder.filePath()));
  if (access == FileAccess::Read) {
    if (!info.exists()) return QStringLiteral("文件不存在");
    if (!info.isReadable()) return QStringLiteral("没有读取权限");
  } else {
    if (info.exists() && !info.isWritable()) return QStringLiteral("文件是只读的，或没有写入权限");
    if (!folder.isWritable()) return QStringLiteral("没有在文件夹中写入的权限");
    if (diskNearlyFull(folder.filePath())) return QStringLiteral("磁盘空间不足");
  }
  if (Platform::kWindows) return QStringLiteral("文件可能正被其他程序使用");
  return access == FileAccess::Read ? QStringLiteral("无法打开文件") : QStringLiteral("无法建立或打开文件");
}

}  // namespace

QString FileErrorText(const QFileDevice& file, FileAccess access) {
  const QString path = file.fileName();
  const QString folder = QFileInfo(path).absolutePath();
  // Qt reports a folder in the file's place as a failed write.
  if (QFileInfo(path).isDir()) return QStringLiteral("这是一个文件夹，不是文件");
  switch (file.error()) {
    case QFileDevice::NoError:
      // A write that stopped short without a reason: the volume took no more.
      return access == FileAccess::Write ? QStringLiteral("磁盘空间不足，文件没有写完")
                                         : QStringLiteral("文件没有完整读出");
    case QFileDevice::ResourceError:
      return access == FileAccess::Write ? QStringLiteral("磁盘空间不足")
                                         : QStringLiteral("系统资源不足（打开的文件过多）");
    case QFileDevice::WriteError:
      return diskNearlyFull(folder) ? QStringLiteral("磁盘空间不足") : QStringLiteral("写入磁盘失败");
    case QFileDevice::ReadError: return QStringLiteral("读取失败，磁盘或文件可能已损坏");
    case QFileDevice::RenameError: return QStringLiteral("无法替换原来的文件，它可能正被其他程序使用");
    case QFileDevice::RemoveError: return QStringLiteral("无法删除文件");
    case QFileDevice::CopyError: return QStringLiteral("无法复制文件");
    case QFileDevice::AbortError: return QStringLiteral("写入已取消");
    case QFileDevice::TimeOutError: return QStringLiteral("操作超时");
    case QFileDevice::PositionError:
    case QFileDevice::ResizeError: return QStringLiteral("无法读写文件");
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError:
    case QFileDevice::FatalError:
    case QFileDevice::UnspecifiedError: break;
  }
  return openFailure(path, access);
}

QString SystemErrorText(const std::error_code& error) {
  const std::error_condition c = error.default_error_condition();
  if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted)
    return QStringLiteral("没有权限，或文件被锁定");
  if (c == std::errc::device_or_resource_busy || c == std::errc::text_file_busy)
    return QStringLiteral("文件正被其他程序使用");
  if (c == std::errc::no_such_file_or_directory) return QStringLiteral("文件不存在");
  if (c == std::errc::read_only_file_system) return QStringLiteral("磁盘是只读的");
  if (c == std::errc::no_space_on_device || c == std::errc::file_too_large) return QStringLiteral("磁盘空间不足");
  if (c == std::errc::not_a_directory) return QStringLiteral("路径中有文件挡住了文件夹的位置");
  if (c == std::errc::is_a_directory || c == std::errc::directory_not_empty || c == std::errc::file_exists)
    return QStringLiteral("那里已有同名的文件夹");
  if (c == std::errc::cross_device_link) return QStringLiteral("不能跨磁盘移动");
  if (c == std::errc::filename_too_long) return QStringLiteral("路径太长");
  if (Platform::kWindows && (error.value() == 32 || error.value() == 33))  // sharing or lock violation
    return QStringLiteral("文件正被其他程序使用");
  return QStringLiteral("系统错误（代码 %1）").arg(error.value());
}

QString ExceptionText(const std::exception& error) {
  if (const auto* own = dynamic_cast<const NimbrelleError*>(&error)) return own->message();
  if (dynamic_cast<const std::bad_alloc*>(&error) || dynamic_cast<const std::length_error*>(&error))
    return QStringLiteral("内存不足，操作没有完成");
  return QStringLiteral("程序内部错误，操作没有完成");
}

QString NetworkErrorText(const QNetworkReply& reply) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
    // The reason phrase is the server's English; the program says it itself.
    const int code = status.toInt();
    const QString meaning = code == 404                  ? QStringLiteral("没有这个文件")
                            : code == 401 || code == 403 ? QStringLiteral("拒绝访问")
                            : code == 413                ? QStringLiteral("文件太大")
                            : code == 503                ? QStringLiteral("服务暂时不可用")
                            : code >= 500                ? QStringLiteral("服务器内部错误")
                            : code >= 400                ? QStringLiteral("请求被拒绝")
                                                         : QStringLiteral("意外的回应");
    return QStringLiteral("服务器回应 %1 %2（%3）").arg(code).arg(meaning, reply.url().toDisplayString());
  }
  const QString address = reply.url().toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
  const auto cannotConnect = [&address](const QString& why) {
    return QStringLiteral("无法连接服务器（%1）：%2").arg(address, why);
  };
  switch (reply.error()) {
    case QNetworkReply::NoError: return QString();
    case QNetworkReply::ConnectionRefusedError: return cannotConnect(QStringLiteral("连接被拒绝"));
    case QNetworkReply::RemoteHostClosedError: return cannotConnect(QStringLiteral("服务器断开了连接"));
    case QNetworkReply::HostNotFoundError: return QStringLiteral("找不到服务器（%1）").arg(address);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
      return QStringLiteral("没有收到服务器的数据，连接已中止（%1）").arg(address);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError: return cannotConnect(QStringLiteral("网络暂时不可用"));
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
      return cannotConnect(QStringLiteral("代理服务器出错（代码 %1）").arg(int(reply.error())));
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("与服务器的安全连接失败（%1）").arg(address);
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError: return QStringLiteral("服务器的转向有误（%1）").arg(address);
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError: return QStringLiteral("不支持的地址（%1）").arg(address);
    case QNetworkReply::ProtocolFailure: return QStringLiteral("服务器的回应不合规范（%1）").arg(address);
    default: return QStringLiteral("网络错误（%1）：代码 %2").arg(address).arg(int(reply.error()));
  }
}

QString WithoutErrorPrefix(const QString& message) {
  static const QString prefix = QStringLiteral("出错：");
  return message.startsWith(prefix) ? message.mid(prefix.size()) : message;
}
