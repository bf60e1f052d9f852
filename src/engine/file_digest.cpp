#include "engine/file_digest.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <QByteArray>
#include <vector>

#include "platform/files.h"
#include "support/text.h"

namespace kelvaro {

QString HostFileDigest(const std::string& hostPath) {
  if (hostPath.empty() || sodium_init() < 0) return {};
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> buffer(1 << 20);
  ssize_t count = 0;
  while ((count = read(fd, buffer.data(), buffer.size())) > 0) crypto_hash_sha256_update(&state, buffer.data(), size_t(count));
  close(fd);
  if (count < 0) return {};
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

QString FileDigest(const QString& path) {
  if (path.isEmpty()) return {};
  return HostFileDigest(platform::ToNativePath(toW(path)));
}

}  // namespace kelvaro
