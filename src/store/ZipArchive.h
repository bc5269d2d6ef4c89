#pragma once
#include <QList>
#include <QString>
#include <utility>

struct zip;

// A zip archive through libzip: packages are written with Deflate and UTF-8
// entry names, and read back entry by entry. Every failure is a
// NimbrelleError naming the archive.
class ZipArchive {
 public:
  struct Entry {
    QString name;        // as stored, decoded as UTF-8 (libzip guesses CP437 for unflagged non-ASCII names)
    QByteArray rawName;  // the name's bytes as stored
    qint64 size = 0;     // uncompressed
    qint64 compressedSize = 0;
    bool deflated = false;  // compression method 8
  };

  // Writes a new archive at zipPath (replacing any file there) with one entry
  // per pair (entry name, source file path), in the order given. The sources
  // are read while the archive is written; the archive appears only when it
  // is complete.
  static void Create(const QString& zipPath, const QList<std::pair<QString, QString>>& files);

  // Opens an existing archive for reading.
  explicit ZipArchive(const QString& zipPath);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  const QList<Entry>& entries() const { return entries_; }
  QStringList entryNames() const;
  // The index of the entry with this exact name, or -1.
  int indexOf(const QString& name) const;
  // The uncompressed bytes of entry `index`. An entry larger than maxBytes is
  // refused, so that a forged size cannot exhaust memory.
  QByteArray read(int index, qint64 maxBytes = qint64(512) * 1024 * 1024) const;
  QByteArray read(const QString& name, qint64 maxBytes = qint64(512) * 1024 * 1024) const;

 private:
  QString path_;
  zip* archive_ = nullptr;
  QList<Entry> entries_;
};

// What a libzip error code (ZIP_ER_…) means, in the program's words; libzip's
// own texts are English.
QString ZipErrorText(int zipErrorCode);
