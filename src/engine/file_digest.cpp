/*
 * Hashes a file's bytes with 128-bit XXH3 in 1 MiB reads; FileDigest maps a Windows path to the
 * host path for HostFileDigest, and any open, setup or read failure gives an empty text.
 */
#include "engine/file_digest.h"

#include <fcntl.h>
#include <xxhash.h>
#include <unistd.h>

#include <QByteArray>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "support/text.h"

namespace kelvaro {

QString HostFileDigest(const std::string& hostPath) {
  if (hostPath.empty()) return {};
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) {
    close(fd);
    return {};
  }
  std::vector<unsigned char> buffer(1 << 20);
  ssize_t count = 0;
  while ((count = read(fd, buffer.data(), buffer.size())) > 0) XXH3_128bits_update(state.get(), buffer.data(), size_t(count));
  close(fd);
  // A read error ends the loop with count negative; a digest of the bytes read so far would pass
  // for the whole file.
  if (count < 0) return {};
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state.get()));
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest).toHex());
}

QString FileDigest(const QString& path) {
  if (path.isEmpty()) return {};
  return HostFileDigest(platform::ToNativePath(toW(path)));
}

}  // namespace kelvaro
