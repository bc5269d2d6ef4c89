#pragma once
#include <QByteArray>
#include <QString>

// Detached Ed25519 signatures of update packages (libsodium). The maker signs
// a package with the secret key; the program checks it with the public key
// it was built with.
namespace UpdateSignature {
inline constexpr int kPublicKeyBytes = 32;
inline constexpr int kSecretKeyBytes = 64;
inline constexpr int kSignatureBytes = 64;

struct KeyPair {
  QByteArray publicKey;
  QByteArray secretKey;
};

// The public key the program was built with (the build setting's 64 hex
// digits). Empty when the build set none or an unusable one.
QByteArray BuiltInPublicKey();
// 64 hex digits to 32 bytes; empty when the text is not such a key.
QByteArray PublicKeyFromHex(const QString& hex);

KeyPair Generate();
QByteArray Sign(const QByteArray& message, const QByteArray& secretKey);
// True only for a signature of exactly 64 bytes that `publicKey` (32 bytes)
// accepts for `message`.
bool Verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);
}  // namespace UpdateSignature
