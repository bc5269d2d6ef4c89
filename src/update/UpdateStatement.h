#pragma once
#include <QByteArray>
#include <QString>

// The maker's signed statement about an update package, published beside it
// as "<package>.statement": the version the package installs, its size and
// its SHA-512 hash, signed with Ed25519 (libsodium). The program checks the
// statement, then the package against it while reading it piece by piece, so
// an old package cannot be passed off as a newer version and a package is
// never held in memory whole.
//
//   Nimbrelle update statement
//   version: 1.22
//   size: 1234567
//   sha512: <128 hex digits>
//   signature: <128 hex digits: the signature of every byte above this line>
struct UpdateStatement {
  QString version;
  qint64 size = 0;
  QByteArray sha512;  // 64 bytes

  static constexpr char kSuffix[] = ".statement";
  static constexpr qint64 kMaxBytes = 4096;

  // The statement of the package file at `packagePath`, signed with `secretKey`.
  static QByteArray Write(const QString& packagePath, const QString& version, const QByteArray& secretKey);
  // Checks the signature with `publicKey` and reads the statement. Throws
  // NimbrelleError when it is not signed by that key or not well formed.
  static UpdateStatement Read(const QByteArray& bytes, const QByteArray& publicKey);
  // Throws NimbrelleError unless the file at `path` has the stated size and hash.
  void CheckPackage(const QString& path) const;
};

// SHA-512 of a file, read piece by piece. Throws NimbrelleError when it cannot be read.
QByteArray Sha512OfFile(const QString& path);
