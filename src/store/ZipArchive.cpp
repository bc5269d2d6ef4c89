#include "store/ZipArchive.h"

#include "base/NimbrelleError.h"

#include <zip.h>
#include <QDir>
#include <QFile>

namespace {

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

QString ErrorText(zip_error_t* error) { return QString::fromLocal8Bit(zip_error_strerror(error)); }

[[noreturn]] void Fail(const QString& what, const QString& path, const QString& reason) {
  throw NimbrelleError(QStringLiteral("%1“%2”：%3").arg(what, Native(path), reason));
}

// libzip takes 8-bit paths; on Windows it reads them as UTF-8, elsewhere the
// local encoding is the file system's.
QByteArray FilePathBytes(const QString& path) {
#ifdef Q_OS_WIN
  return path.toUtf8();
#else
  return QFile::encodeName(path);
#endif
}

}  // namespace

void ZipArchive::Create(const QString& zipPath, const QList<std::pair<QString, QString>>& files) {
  if (files.isEmpty()) {
    // libzip writes no file for an archive without entries: write the empty
    // archive (its end record alone) ourselves.
    QFile file(zipPath);
    const QByteArray end = QByteArray("PK\x05\x06") + QByteArray(18, '\0');
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(end) != end.size())
      Fail(QStringLiteral("无法创建压缩包"), zipPath, file.errorString());
    return;
  }
  int code = 0;
  zip_t* archive = zip_open(FilePathBytes(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString reason = ErrorText(&error);
    zip_error_fini(&error);
    Fail(QStringLiteral("无法创建压缩包"), zipPath, reason);
  }
  const auto abandon = [&](const QString& reason) {
    zip_discard(archive);
    QFile::remove(zipPath);  // ZIP_TRUNCATE may have left nothing, or an empty file
    Fail(QStringLiteral("无法创建压缩包"), zipPath, reason);
  };
  for (const auto& [name, source] : files) {
    zip_source_t* data = zip_source_file(archive, FilePathBytes(source).constData(), 0, -1);
    if (!data)
      abandon(QStringLiteral("无法读取“%1”：%2").arg(Native(source), QString::fromLocal8Bit(zip_strerror(archive))));
    const zip_int64_t index =
        zip_file_add(archive, name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(data);
      abandon(QString::fromLocal8Bit(zip_strerror(archive)));
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) < 0)
      abandon(QString::fromLocal8Bit(zip_strerror(archive)));
  }
  if (zip_close(archive) < 0) abandon(QString::fromLocal8Bit(zip_strerror(archive)));
}

ZipArchive::ZipArchive(const QString& zipPath) : path_(zipPath) {
  int code = 0;
  archive_ = zip_open(FilePathBytes(zipPath).constData(), ZIP_RDONLY, &code);
  if (!archive_) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString reason = code == ZIP_ER_NOZIP ? QStringLiteral("不是zip压缩包") : ErrorText(&error);
    zip_error_fini(&error);
    Fail(QStringLiteral("无法打开压缩包"), zipPath, reason);
  }
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, zip_uint64_t(i), 0, &st) < 0) {
      const QString reason = QString::fromLocal8Bit(zip_strerror(archive_));
      zip_discard(archive_);
      archive_ = nullptr;
      Fail(QStringLiteral("无法读取压缩包"), zipPath, reason);
    }
    Entry entry;
    entry.name = QString::fromUtf8(zip_get_name(archive_, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
    entry.rawName = QByteArray(zip_get_name(archive_, zip_uint64_t(i), ZIP_FL_ENC_RAW));
    entry.size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
    entry.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
    entry.deflated = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE;
    entries_.append(entry);
  }
}

ZipArchive::~ZipArchive() {
  if (archive_) zip_discard(archive_);
}

QStringList ZipArchive::entryNames() const {
  QStringList names;
  for (const Entry& e : entries_) names.append(e.name);
  return names;
}

int ZipArchive::indexOf(const QString& name) const {
  for (int i = 0; i < entries_.size(); ++i)
    if (entries_.at(i).name == name) return i;
  return -1;
}

QByteArray ZipArchive::read(int index, qint64 maxBytes) const {
  if (index < 0 || index >= entries_.size())
    Fail(QStringLiteral("无法读取压缩包"), path_, QStringLiteral("没有第%1个文件").arg(index + 1));
  const Entry& entry = entries_.at(index);
  if (entry.size > maxBytes) Fail(QStringLiteral("无法读取压缩包"), path_, QStringLiteral("“%1”太大").arg(entry.name));
  zip_file_t* file = zip_fopen_index(archive_, zip_uint64_t(index), 0);
  if (!file) Fail(QStringLiteral("无法读取压缩包"), path_, QString::fromLocal8Bit(zip_strerror(archive_)));
  QByteArray bytes;
  bytes.resize(qsizetype(entry.size));
  qint64 done = 0;
  while (done < entry.size) {
    const zip_int64_t got = zip_fread(file, bytes.data() + done, zip_uint64_t(entry.size - done));
    if (got <= 0) break;
    done += got;
  }
  // One byte more than announced is an inconsistent entry, as is a read error
  // (a wrong CRC shows here).
  char extra = 0;
  const bool overlong = done == entry.size && zip_fread(file, &extra, 1) > 0;
  const bool failed = done != entry.size || overlong;
  const QString reason = failed ? QString::fromLocal8Bit(zip_file_strerror(file)) : QString();
  zip_fclose(file);
  if (failed) Fail(QStringLiteral("无法读取压缩包"), path_, QStringLiteral("“%1”已损坏（%2）").arg(entry.name, reason));
  return bytes;
}

QByteArray ZipArchive::read(const QString& name, qint64 maxBytes) const {
  const int index = indexOf(name);
  if (index < 0) Fail(QStringLiteral("无法读取压缩包"), path_, QStringLiteral("没有“%1”").arg(name));
  return read(index, maxBytes);
}
