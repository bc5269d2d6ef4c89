#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// An update package: a zip archive holding "update.ini" at its root and every
// file that manifest lists. Opening it checks the whole archive before anything
// is written: every entry is a plain file or folder at a path confined to the
// program folder, no file lies below another, the manifest is there, lists
// something, lists each path once, never a folder, and every file it lists
// is there.
class UpdatePackage {
 public:
  struct Entry {
    QString path;  // confined, "/" between names
    bool directory = false;
    quint32 unixMode = 0;  // permission bits when the maker's system kept them, else 0
  };

  // Reads and checks the archive at `zipPath`. Throws NimbrelleError for a
  // damaged archive or the first entry or manifest line that is refused.
  explicit UpdatePackage(const QString& zipPath);

  const std::vector<Entry>& entries() const { return entries_; }
  // The package's manifest lines, confined ("/" between names).
  const QStringList& manifest() const { return manifest_; }

  // Writes the files the manifest lists below `folder`, which must not hold
  // any of them yet (entries it does not list are left in the archive);
  // files keep their executable bits. Throws NimbrelleError on the first
  // failure.
  void Unpack(const QString& folder) const;

  // For the maker's release tool and tests: writes a zip archive.
  struct NewEntry {
    QString name;        // stored as given, UTF-8
    QByteArray data;     // contents when `sourceFile` is empty
    QString sourceFile;  // file to store, read when the archive is written
    quint32 unixMode = 0100644;
  };
  static void Create(const QString& zipPath, const std::vector<NewEntry>& entries);

 private:
  QString zipPath_;
  std::vector<Entry> entries_;
  QStringList manifest_;
};
