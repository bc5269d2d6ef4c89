#include "update/UpdatePackage.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "store/ZipArchive.h"
#include "update/UpdateManifest.h"

#include <zip.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <memory>

namespace {
constexpr quint32 kTypeMask = 0170000;
constexpr quint32 kTypeFile = 0100000;
constexpr quint32 kTypeDirectory = 0040000;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

NimbrelleError damaged(const QString& zipPath, const QString& detail) {
  return NimbrelleError(QStringLiteral("升级包“%1”已损坏：%2").arg(nativePath(zipPath), detail));
}

Archive openArchive(const QString& zipPath) {
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    const QString detail = ZipErrorText(zip_error_code_zip(&e));
    zip_error_fini(&e);
    throw damaged(zipPath, detail);
  }
  return Archive(archive);
}

// Copies entry `index` into `out` piece by piece; `out` may be a buffer.
void copyEntry(zip_t* archive, zip_uint64_t index, const QString& zipPath, QIODevice& out) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    throw damaged(zipPath, ZipErrorText(zip_error_code_zip(zip_get_error(archive))));
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (!file) throw damaged(zipPath, ZipErrorText(zip_error_code_zip(zip_get_error(archive))));
  char buffer[65536];
  zip_int64_t n = 0;
  quint64 total = 0;
  bool written = true;
  while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
    total += quint64(n);
    if (out.write(buffer, n) != n) {
      written = false;
      break;
    }
  }
  const bool failed = n < 0 || (written && total != st.size);
  const QString detail = ZipErrorText(zip_error_code_zip(zip_file_get_error(file)));
  zip_fclose(file);  // also checks the CRC once everything was read
  if (!written) {
    const auto* file = qobject_cast<const QFileDevice*>(&out);
    throw NimbrelleError(QStringLiteral("无法写出文件：%1")
                             .arg(file ? FileErrorText(*file, FileAccess::Write) : QStringLiteral("内存不足")));
  }
  if (failed) throw damaged(zipPath, detail);
}

QByteArray readEntry(zip_t* archive, zip_uint64_t index, const QString& zipPath) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  copyEntry(archive, index, zipPath, buffer);
  return data;
}
}  // namespace

UpdatePackage::UpdatePackage(const QString& zipPath) : zipPath_(zipPath) {
  Archive archive = openArchive(zipPath);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  QSet<QString> files;
  QSet<QString> seen;
  zip_int64_t manifestIndex = -1;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* rawName = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    if (!rawName) throw damaged(zipPath, ZipErrorText(zip_error_code_zip(zip_get_error(archive.get()))));
    QString name = QString::fromUtf8(rawName);
    Entry entry;
    entry.directory = name.endsWith(u'/');
    if (entry.directory) name.chop(1);
    entry.path = UpdateManifest::ConfinedPath(name);

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.get(), zip_uint64_t(i), 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
      const quint32 mode = attributes >> 16;
      const quint32 type = mode & kTypeMask;
      // Links (and devices, pipes) could point the unpacking outside the folder.
      if (type != 0 && type != (entry.directory ? kTypeDirectory : kTypeFile))
        throw NimbrelleError(QStringLiteral("升级包中的“%1”不是普通文件或文件夹").arg(name));
      entry.unixMode = mode & 07777;
    }
    if (seen.contains(entry.path)) throw NimbrelleError(QStringLiteral("升级包中的“%1”重复出现").arg(name));
    seen.insert(entry.path);
    if (!entry.directory) files.insert(entry.path);
    if (!entry.directory && entry.path == QLatin1String(UpdateManifest::kFileName)) manifestIndex = i;
    entries_.push_back(entry);
  }
  if (manifestIndex < 0) throw NimbrelleError(QStringLiteral("升级包中没有升级清单 update.ini"));
  // The whole manifest is checked here, before anything is written: a
  // manifest that could only be installed in part is refused as a whole.
  // A file of the package in a place another file of it takes as its folder.
  for (const QString& path : std::as_const(files))
    for (qsizetype at = path.indexOf(u'/'); at >= 0; at = path.indexOf(u'/', at + 1))
      if (files.contains(path.left(at)))
        throw NimbrelleError(QStringLiteral("升级包中的“%1”位于文件“%2”之下").arg(path, path.left(at)));
  QSet<QString> folders;  // every folder the package's paths pass through
  for (const Entry& e : entries_) {
    if (e.directory) folders.insert(e.path);
    for (qsizetype at = e.path.indexOf(u'/'); at >= 0; at = e.path.indexOf(u'/', at + 1))
      folders.insert(e.path.left(at));
  }
  QSet<QString> listed;
  for (const QString& line : UpdateManifest::Read(readEntry(archive.get(), zip_uint64_t(manifestIndex), zipPath))) {
    const QString path = UpdateManifest::ConfinedPath(line);
    if (listed.contains(path)) throw NimbrelleError(QStringLiteral("升级清单中的“%1”重复出现").arg(line));
    if (folders.contains(path)) throw NimbrelleError(QStringLiteral("升级清单中的“%1”是文件夹，不是文件").arg(line));
    if (!files.contains(path)) throw NimbrelleError(QStringLiteral("升级包中缺少升级清单列出的文件“%1”").arg(line));
    listed.insert(path);
    manifest_ << path;
  }
  if (manifest_.isEmpty()) throw NimbrelleError(QStringLiteral("升级清单 update.ini 没有列出任何文件"));
}

void UpdatePackage::Unpack(const QString& folder) const {
  Archive archive = openArchive(zipPath_);
  const QString root = QDir(folder).absolutePath() + u'/';
  for (zip_int64_t i = 0; i < zip_int64_t(entries_.size()); ++i) {
    const Entry& entry = entries_[size_t(i)];
    if (entry.directory || !manifest_.contains(entry.path)) continue;  // what is not listed is not installed
    const QString target = root + entry.path;
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile out(target);
    // NewOnly: never write through something already at that place.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
      throw NimbrelleError(
          QStringLiteral("无法写出文件“%1”：%2").arg(nativePath(target), FileErrorText(out, FileAccess::Write)));
    copyEntry(archive.get(), zip_uint64_t(i), zipPath_, out);
    out.close();
    if (entry.unixMode & 0111) {
      QFileDevice::Permissions p = out.permissions();
      if (entry.unixMode & 0100) p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
      if (entry.unixMode & 0010) p |= QFileDevice::ExeGroup;
      if (entry.unixMode & 0001) p |= QFileDevice::ExeOther;
      out.setPermissions(p);
    }
  }
}

void UpdatePackage::Create(const QString& zipPath, const std::vector<NewEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw NimbrelleError(QStringLiteral("无法创建压缩包“%1”").arg(nativePath(zipPath)));
  Archive guard(archive);
  for (const NewEntry& e : entries) {
    zip_source_t* source = nullptr;
    if (e.sourceFile.isEmpty()) {
      // zip_source_buffer does not copy: the entries outlive zip_close below.
      source = zip_source_buffer(archive, e.data.constData(), zip_uint64_t(e.data.size()), 0);
    } else {
      source = zip_source_file(archive, QFile::encodeName(e.sourceFile).constData(), 0, -1);
    }
    const QByteArray name = e.name.toUtf8();
    const zip_int64_t index =
        source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      throw NimbrelleError(QStringLiteral("无法把“%1”加入压缩包：%2")
                               .arg(e.name, ZipErrorText(zip_error_code_zip(zip_get_error(archive)))));
    }
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(e.unixMode) << 16);
  }
  if (zip_close(archive) != 0)
    throw NimbrelleError(QStringLiteral("无法写出压缩包“%1”：%2")
                             .arg(nativePath(zipPath), ZipErrorText(zip_error_code_zip(zip_get_error(archive)))));
  guard.release();
}
