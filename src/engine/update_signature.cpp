/*
 * Reads, writes and uses the Ed25519 keys and signature blocks of updates through libsodium. Key
 * files are checked by readKeyFile for size, header line and 64 hex digits, and written by
 * keyFileText and writeNewFile. A secret key file holds only the 32-byte seed, which ReadSecretKey
 * expands back into libsodium's 64-byte secret key. SignatureBlock and CheckSignatureBlock share
 * one layout: the signer's 32-byte public key, then the 64-byte detached signature. Each public
 * function calls initSodium first, so none needs another to have run before it.
 */
#include "engine/update_signature.h"

#include <sodium.h>

#include <QFile>
#include <QFileInfo>

#include "platform/prefix/appended_blobs.h"
#include "support/errors.h"

namespace kelvaro {
namespace {

constexpr char kSecretHeader[] = "KELVARO ED25519 SECRET KEY";
constexpr char kPublicHeader[] = "KELVARO ED25519 PUBLIC KEY";
// Two lines and a little slack: a larger file is not a key.
constexpr qint64 kMaxKeyFileSize = 256;

// The packed update reserves room for exactly one block: 32 bytes of public key plus 64 of
// signature, 96 in all.
static_assert(platform::prefix::kBlobSignatureSize == crypto_sign_PUBLICKEYBYTES + crypto_sign_BYTES);

void initSodium() {
  // sodium_init returns 1 when it has already run, so only a negative result, a library that
  // cannot be used, raises Error.
  if (sodium_init() < 0) throw Error(QStringLiteral("Bibliothèque libsodium inutilisable."));
}

[[noreturn]] void notAKey(const QString& path, const char* kind) {
  throw Error(QStringLiteral("%1 n'est pas un fichier de clé %2 Kelvaro.").arg(path, QString::fromUtf8(kind)));
}

// The 32 bytes written as 64 hexadecimal digits; false for anything else.
bool keyFromHex(const QByteArray& hex, std::array<uint8_t, 32>* bytes) {
  size_t length = 0;
  return hex.size() == 64 &&
         sodium_hex2bin(bytes->data(), bytes->size(), hex.constData(), 64, nullptr, &length, nullptr) == 0 &&
         length == bytes->size();
}

// The 32 bytes a key file of the given header holds.
std::array<uint8_t, 32> readKeyFile(const QString& path, const char* header, const char* kind) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Impossible de lire la clé %1 : %2").arg(path, file.errorString()));
  // Reading one byte past the limit tells an oversized file from one of exactly 256 bytes without
  // reading it whole.
  const QByteArray text = file.read(kMaxKeyFileSize + 1);
  if (text.size() > kMaxKeyFileSize) notAKey(path, kind);
  QList<QByteArray> lines = text.split('\n');
  // A final newline leaves an empty last piece, dropped here. Lines must end in LF alone, since a
  // CR would stay on the header line and fail the comparison below.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (lines.size() != 2 || lines[0] != header) notAKey(path, kind);
  std::array<uint8_t, 32> bytes{};
  if (!keyFromHex(lines[1], &bytes)) notAKey(path, kind);
  return bytes;
}

QByteArray keyFileText(const char* header, const uint8_t* bytes) {
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, bytes, 32);
  return QByteArray(header) + '\n' + QByteArray(hex) + '\n';
}

// Creates path with the given permissions from its first moment, refusing
// to replace a file.
void writeNewFile(const QString& path, const QByteArray& text, QFileDevice::Permissions permissions) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions)) {
    throw Error(QFileInfo::exists(path) ? QStringLiteral("%1 existe déjà : la clé n'est pas remplacée.").arg(path)
                                        : QStringLiteral("Impossible de créer %1 : %2").arg(path, file.errorString()));
  }
  // A short write or a failed flush removes the half-written file, so a later attempt is not
  // refused as an existing key.
  if (file.write(text) != text.size() || !file.flush()) {
    file.close();
    QFile::remove(path);
    throw Error(QStringLiteral("Impossible d'écrire %1.").arg(path));
  }
}

}  // namespace

SecretKey::~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }

void WriteNewKeyPair(const QString& name) {
  initSodium();
  const QString secretPath = name + QStringLiteral(".secret");
  const QString publicPath = name + QStringLiteral(".public");
  // This check comes before the secret file is written, so an existing public key stops the pair
  // before anything is created. An existing secret file is refused by the NewOnly open.
  if (QFileInfo::exists(publicPath))
    throw Error(QStringLiteral("%1 existe déjà : la clé n'est pas remplacée.").arg(publicPath));
  PublicKey publicKey{};
  SecretKey secret;
  crypto_sign_keypair(publicKey.data(), secret.bytes.data());
  // libsodium's secret key starts with the seed it was made from.
  QByteArray text = keyFileText(kSecretHeader, secret.bytes.data());
  writeNewFile(secretPath, text, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  sodium_memzero(text.data(), size_t(text.size()));
  try {
    writeNewFile(publicPath, keyFileText(kPublicHeader, publicKey.data()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  } catch (const Error&) {
    // A pair is written whole or not at all: the new secret file goes when its public file cannot
    // be made.
    QFile::remove(secretPath);
    throw;
  }
}

void ReadSecretKey(const QString& path, SecretKey* key) {
  initSodium();
  std::array<uint8_t, 32> seed = readKeyFile(path, kSecretHeader, "secrète");
  PublicKey ignored{};
  // The seed yields the same 64-byte secret key that crypto_sign_keypair made, public half
  // included; the public key computed alongside is discarded.
  crypto_sign_seed_keypair(ignored.data(), key->bytes.data(), seed.data());
  sodium_memzero(seed.data(), seed.size());
}

PublicKey ReadPublicKey(const QString& path) {
  initSodium();
  return readKeyFile(path, kPublicHeader, "publique");
}

PublicKey PublicKeyFromText(const QString& hex) {
  initSodium();
  PublicKey key{};
  // Surrounding whitespace is trimmed, so a line copied with its newline still reads; the error
  // quotes at most the first 80 characters.
  if (!keyFromHex(hex.trimmed().toLatin1(), &key)) {
    throw Error(QStringLiteral("« %1 » n'est pas une clé publique Kelvaro (64 chiffres hexadécimaux).").arg(hex.left(80)));
  }
  return key;
}

QString KeyFingerprint(const PublicKey& key) {
  initSodium();
  uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, key.data(), key.size());
  char hex[17];
  // Only the digest's first 8 bytes are converted: 16 hex digits plus a NUL fill hex[17].
  // Uppercased and cut into four groups of four, they give the form shown in the header.
  sodium_bin2hex(hex, sizeof hex, digest, 8);
  const QString text = QString::fromLatin1(hex).toUpper();
  return QStringList{text.mid(0, 4), text.mid(4, 4), text.mid(8, 4), text.mid(12, 4)}.join(QLatin1Char('-'));
}

std::string SignatureBlock(const SecretKey& key, const std::string& message) {
  initSodium();
  std::string block(crypto_sign_PUBLICKEYBYTES + crypto_sign_BYTES, '\0');
  uint8_t* out = reinterpret_cast<uint8_t*>(block.data());
  crypto_sign_ed25519_sk_to_pk(out, key.bytes.data());
  crypto_sign_detached(out + crypto_sign_PUBLICKEYBYTES, nullptr, reinterpret_cast<const uint8_t*>(message.data()),
                       message.size(), key.bytes.data());
  return block;
}

SignatureState CheckSignatureBlock(const std::string& block, const std::string& message, PublicKey* signer) {
  initSodium();
  if (block.empty()) return SignatureState::Unsigned;
  if (block.size() != crypto_sign_PUBLICKEYBYTES + crypto_sign_BYTES) return SignatureState::Invalid;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.data());
  // The signer is filled before verification, so a caller can name the key even when the result is
  // Invalid.
  std::copy(bytes, bytes + crypto_sign_PUBLICKEYBYTES, signer->begin());
  const int verified =
      crypto_sign_verify_detached(bytes + crypto_sign_PUBLICKEYBYTES, reinterpret_cast<const uint8_t*>(message.data()),
                                  message.size(), signer->data());
  return verified == 0 ? SignatureState::Valid : SignatureState::Invalid;
}

}  // namespace kelvaro
