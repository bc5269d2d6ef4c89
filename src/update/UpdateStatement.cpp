#include "update/UpdateStatement.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "update/UpdateSignature.h"
#include "update/UpdateVersion.h"

#include <sodium.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {
constexpr char kHeading[] = "Nimbrelle update statement";
constexpr char kSignatureKey[] = "\nsignature: ";

NimbrelleError malformed() { return NimbrelleError(QStringLiteral("升级包的签名声明格式有误，已拒绝升级")); }
}  // namespace

QByteArray Sha512OfFile(const QString& path) {
  if (sodium_init() < 0) throw NimbrelleError(QStringLiteral("无法初始化签名校验"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw NimbrelleError(QStringLiteral("无法读取升级包“%1”：%2")
                             .arg(QDir::toNativeSeparators(path), FileErrorText(file, FileAccess::Read)));
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  QByteArray buffer(1 << 16, Qt::Uninitialized);
  qint64 n = 0;
  while ((n = file.read(buffer.data(), buffer.size())) > 0)
    crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char*>(buffer.constData()), quint64(n));
  if (n < 0)
    throw NimbrelleError(QStringLiteral("无法读取升级包“%1”：%2")
                             .arg(QDir::toNativeSeparators(path), FileErrorText(file, FileAccess::Read)));
  QByteArray digest(crypto_hash_sha512_BYTES, '\0');
  crypto_hash_sha512_final(&state, reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

QByteArray UpdateStatement::Write(const QString& packagePath, const QString& version, const QByteArray& secretKey) {
  UpdateVersion::Compare(version, version);  // refuses what is not a version number
  const qint64 size = QFileInfo(packagePath).size();
  const QByteArray body = QByteArray(kHeading) + "\nversion: " + version.toLatin1() +
                          "\nsize: " + QByteArray::number(size) + "\nsha512: " + Sha512OfFile(packagePath).toHex() +
                          '\n';
  return body + QByteArray(kSignatureKey).mid(1) + UpdateSignature::Sign(body, secretKey).toHex() + '\n';
}

UpdateStatement UpdateStatement::Read(const QByteArray& bytes, const QByteArray& publicKey) {
  if (publicKey.isEmpty()) throw NimbrelleError(QStringLiteral("程序没有内置升级签名公钥，无法校验升级包"));
  if (bytes.isEmpty()) throw NimbrelleError(QStringLiteral("升级包没有签名，已拒绝安装"));
  const qsizetype at = bytes.lastIndexOf(kSignatureKey);
  if (at < 0 || bytes.size() > kMaxBytes) throw malformed();
  const QByteArray body = bytes.left(at + 1);
  const QByteArray hex = bytes.mid(at + qsizetype(sizeof kSignatureKey) - 1).trimmed();
  const QByteArray signature = QByteArray::fromHex(hex);
  if (signature.toHex() != hex.toLower() || !UpdateSignature::Verify(body, signature, publicKey))
    throw NimbrelleError(QStringLiteral("升级包的签名不正确，已拒绝安装"));

  // Signed by the maker: now read it. Keys a later release may add are passed over.
  const QList<QByteArray> lines = body.split('\n');
  if (lines.value(0) != kHeading) throw malformed();
  UpdateStatement statement;
  QStringList seen;
  for (const QByteArray& line : lines.mid(1)) {
    if (line.isEmpty()) continue;
    const qsizetype colon = line.indexOf(": ");
    if (colon <= 0) throw malformed();
    const QString key = QString::fromLatin1(line.left(colon));
    const QByteArray value = line.mid(colon + 2);
    if (seen.contains(key)) throw malformed();
    seen << key;
    bool ok = true;
    if (key == QLatin1String("version")) {
      statement.version = QString::fromLatin1(value);
      UpdateVersion::Compare(statement.version, statement.version);
    } else if (key == QLatin1String("size")) {
      statement.size = value.toLongLong(&ok);
      ok = ok && statement.size > 0;
    } else if (key == QLatin1String("sha512")) {
      statement.sha512 = QByteArray::fromHex(value);
      ok = statement.sha512.size() == crypto_hash_sha512_BYTES && statement.sha512.toHex() == value.toLower();
    }
    if (!ok) throw malformed();
  }
  if (!seen.contains(QStringLiteral("version")) || !seen.contains(QStringLiteral("size")) ||
      !seen.contains(QStringLiteral("sha512")))
    throw malformed();
  return statement;
}

void UpdateStatement::CheckPackage(const QString& path) const {
  if (QFileInfo(path).size() != size || Sha512OfFile(path) != sha512)
    throw NimbrelleError(QStringLiteral("升级包的签名不正确（大小或内容与签名声明不符），已拒绝安装"));
}
