#include "store/ZipArchive.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"

#include <zip.h>
#include <QDir>
#include <QFile>

namespace {

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

QString ReasonOf(zip_error_t* error) { return ZipErrorText(zip_error_code_zip(error)); }
QString ReasonOf(zip_t* archive) { return ZipErrorText(zip_error_code_zip(zip_get_error(archive))); }
QString ReasonOf(zip_file_t* file) { return ZipErrorText(zip_error_code_zip(zip_file_get_error(file))); }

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
      Fail(QStringLiteral("无法创建压缩包"), zipPath, FileErrorText(file, FileAccess::Write));
    return;
  }
  int code = 0;
  zip_t* archive = zip_open(FilePathBytes(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString reason = ReasonOf(&error);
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
    if (!data) abandon(QStringLiteral("无法读取“%1”：%2").arg(Native(source), ReasonOf(archive)));
    const zip_int64_t index =
        zip_file_add(archive, name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(data);
      abandon(ReasonOf(archive));
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) < 0) abandon(ReasonOf(archive));
  }
  if (zip_close(archive) < 0) abandon(ReasonOf(archive));
}

ZipArchive::ZipArchive(const QString& zipPath) : path_(zipPath) {
  int code = 0;
  archive_ = zip_open(FilePathBytes(zipPath).constData(), ZIP_RDONLY, &code);
  if (!archive_) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString reason = code == ZIP_ER_NOZIP ? QStringLiteral("不是zip压缩包") : ReasonOf(&error);
    zip_error_fini(&error);
    Fail(QStringLiteral("无法打开压缩包"), zipPath, reason);
  }
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, zip_uint64_t(i), 0, &st) < 0) {
      const QString reason = ReasonOf(archive_);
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
  if (!file) Fail(QStringLiteral("无法读取压缩包"), path_, ReasonOf(archive_));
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
  const QString reason = failed ? ReasonOf(file) : QString();
  zip_fclose(file);
  if (failed) Fail(QStringLiteral("无法读取压缩包"), path_, QStringLiteral("“%1”已损坏（%2）").arg(entry.name, reason));
  return bytes;
}

QByteArray ZipArchive::read(const QString& name, qint64 maxBytes) const {
  const int index = indexOf(name);
  if (index < 0) Fail(QStringLiteral("无法读取压缩包"), path_, QStringLiteral("没有“%1”").arg(name));
  return read(index, maxBytes);
}

QString ZipErrorText(int code) {
  switch (code) {
    case ZIP_ER_OK: return QStringLiteral("没有错误");
    case ZIP_ER_MULTIDISK: return QStringLiteral("不支持分卷压缩包");
    case ZIP_ER_RENAME:
    case ZIP_ER_REMOVE: return QStringLiteral("无法替换文件");
    case ZIP_ER_CLOSE:
    case ZIP_ER_WRITE: return QStringLiteral("写入失败，磁盘可能已满");
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_READ: return QStringLiteral("读取失败");
    case ZIP_ER_CRC: return QStringLiteral("校验和不符，文件已损坏");
    case ZIP_ER_NOENT: return QStringLiteral("文件不存在");
    case ZIP_ER_EXISTS: return QStringLiteral("文件已经存在");
    case ZIP_ER_OPEN: return QStringLiteral("无法打开文件");
    case ZIP_ER_TMPOPEN: return QStringLiteral("无法建立临时文件");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return QStringLiteral("压缩数据已损坏");
    case ZIP_ER_MEMORY: return QStringLiteral("内存不足");
    case ZIP_ER_COMPNOTSUPP: return QStringLiteral("不支持的压缩方式");
    case ZIP_ER_EOF: return QStringLiteral("文件不完整");
    case ZIP_ER_NOZIP: return QStringLiteral("不是zip压缩包");
    case ZIP_ER_INCONS: return QStringLiteral("压缩包的结构前后不一致");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return QStringLiteral("不支持加密的压缩包");
    default: return QStringLiteral("压缩包处理出错（代码 %1）").arg(code);
  }
}
