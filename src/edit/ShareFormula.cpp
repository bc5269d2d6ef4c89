#include "edit/ShareFormula.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "store/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <exception>
#include <utility>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

const QString kSharePrivacyNotice = QStringLiteral("分享时，自定义公式文件中的全部公式会一同发送到作者的服务器。");
const QString kShareUploadPath = QStringLiteral("/zb_users/upload/nimbrelle/upload.php");

namespace {

const QString kFolderName = QStringLiteral("formula_share");
const QString kInformationName = QStringLiteral("信息.txt");

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

void WriteInformationFile(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    const QString reason = FileErrorText(file, FileAccess::Write);
    file.cancelWriting();
    throw NimbrelleError(QStringLiteral("无法写入“%1”：%2").arg(Native(path), reason));
  }
}

void CopyAttachments(const QString& folder, const QStringList& attachments) {
  for (const QString& source : attachments) {
    const QFileInfo info(source);
    if (!info.isFile()) continue;  // gone since it was chosen
    const QString target = folder + info.fileName();
    // A later attachment of the same name replaces the earlier one; a copy
    // that fails is left out, as a vanished file is.
    if (QFileInfo::exists(target) && !QFile::remove(target)) continue;
    QFile::copy(source, target);
  }
}

void RemoveFolder(const QString& folder) {
  if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
    throw NimbrelleError(QStringLiteral("无法删除临时文件夹“%1”").arg(Native(folder)));
}

}  // namespace

QByteArray ShareInformationFile(const ShareData& request) {
  QString text = QStringLiteral("手机=") + request.contactPhone + QStringLiteral("\r\n");
  text += QStringLiteral("留言=") + request.memo + QStringLiteral("\r\n");
  text += QStringLiteral("出处=") + request.source + QStringLiteral("\r\n");
  for (const QString& line : request.customFormulaLines) text += line + QStringLiteral("\r\n");

  Platform::CodePageEncoder gbk(Platform::kGbk);
  if (!gbk.isValid()) throw NimbrelleError(QStringLiteral("系统不支持GBK编码，无法写入信息文件"));
  QByteArray bytes = gbk.encode(text);
  if (!gbk.hasError()) return bytes;
  Platform::CodePageEncoder gb18030(Platform::kGb18030);
  if (!gb18030.isValid()) return bytes;
  return gb18030.encode(text);
}

QString SharePackageName(const QString& contactPhone) {
  QString name = contactPhone;
  for (QChar& c : name)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("/\\:*?\"<>|").contains(c)) c = u'_';
  // "." and ".." would name folders, not files.
  if (name == QLatin1String(".") || name == QLatin1String("..")) name.fill(u'_');
  return name + QStringLiteral(".zip");
}

QString ShareTempRoot() {
#ifdef Q_OS_UNIX
  const QString root = QDir::tempPath() + QStringLiteral("/nimbrelle-%1").arg(getuid());
  const QByteArray path = QFile::encodeName(root);
  ::mkdir(path.constData(), 0700);  // may exist already: checked below
  struct stat st;
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    throw NimbrelleError(QStringLiteral("临时文件夹“%1”不是本用户的私有文件夹，无法分享").arg(root));
  return root;
#else
  return QDir::tempPath();
#endif
}

QString ShareFormula(const ShareData& request, const PostOptions& options,
                     const std::function<void(const QString& reply)>& showReply) {
  const QString root = request.tempRoot.isEmpty() ? ShareTempRoot() : request.tempRoot;
  const QString folder = QDir(root).absoluteFilePath(kFolderName) + u'/';

  // A folder left over from an interrupted share holds nothing of this one.
  RemoveFolder(folder);
  if (!QDir().mkpath(folder)) throw NimbrelleError(QStringLiteral("无法创建临时文件夹“%1”").arg(Native(folder)));

  QString reply;
  std::exception_ptr failure;
  try {
    WriteInformationFile(folder + kInformationName, ShareInformationFile(request));
    CopyAttachments(folder, request.attachments);

    // Listed before the package exists, so the package is never inside itself.
    const QString packagePath = folder + SharePackageName(request.contactPhone);
    QList<std::pair<QString, QString>> files;
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& name : names) files.append({name, folder + name});
    ZipArchive::Create(packagePath, files);

    QString server = request.server;
    while (server.endsWith(u'/')) server.chop(1);
    const QString address = server + kShareUploadPath;
    reply = PostFile(packagePath, address, options);
    if (showReply) showReply(reply);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    try {
      RemoveFolder(folder);
    } catch (const NimbrelleError&) {
      // The first failure is the one the user needs to read.
    }
    std::rethrow_exception(failure);
  }
  RemoveFolder(folder);
  return reply;
}
