#include "update/UpdateSignature.h"

#include "BuildConfig.h"
#include "base/NimbrelleError.h"

#include <sodium.h>

namespace UpdateSignature {
namespace {
void initialise() {
  if (sodium_init() < 0) throw NimbrelleError(QStringLiteral("无法初始化签名校验"));
}
const unsigned char* bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }
}  // namespace

QByteArray PublicKeyFromHex(const QString& hex) {
  const QString text = hex.trimmed();
  if (text.size() != 2 * kPublicKeyBytes) return {};
  for (const QChar c : text)
    if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c)) return {};
  return QByteArray::fromHex(text.toLatin1());
}

QByteArray BuiltInPublicKey() { return PublicKeyFromHex(QString::fromLatin1(NIMBRELLE_UPDATE_PUBLIC_KEY_HEX)); }

KeyPair Generate() {
  initialise();
  KeyPair pair;
  pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
  pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                      reinterpret_cast<unsigned char*>(pair.secretKey.data()));
  return pair;
}

QByteArray Sign(const QByteArray& message, const QByteArray& secretKey) {
  initialise();
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES) throw NimbrelleError(QStringLiteral("签名私钥有误"));
  QByteArray signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes(message),
                       static_cast<unsigned long long>(message.size()), bytes(secretKey));
  return signature;
}

bool Verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey) {
  initialise();
  if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
  return crypto_sign_verify_detached(bytes(signature), bytes(message), static_cast<unsigned long long>(message.size()),
                                     bytes(publicKey)) == 0;
}

}  // namespace UpdateSignature
