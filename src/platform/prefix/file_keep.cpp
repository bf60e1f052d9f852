// Keeping a file to put it back later, durable appends and folders: what
// the undo of an update's changes stands on.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "platform/prefix/host_files.h"
#include "platform/prefix/host_text.h"
#include "platform/prefix/prefix.h"
#include "platform/prefix/replacement_file.h"
#include "platform/prefix/system_calls.h"
#include "platform/prefix/win32_errors.h"

namespace platform {

using namespace prefix;

namespace {

// A file time in nanoseconds; one too far from 1970 for that (a time a
// Windows program set to its year 1601, say) saturates, so that the same
// time always gives the same number.
int64_t Nanoseconds(const timespec& time) {
  int64_t nanoseconds = 0;
  if (__builtin_mul_overflow(int64_t(time.tv_sec), int64_t(1000000000), &nanoseconds) ||
      __builtin_add_overflow(nanoseconds, int64_t(time.tv_nsec), &nanoseconds)) {
    return time.tv_sec < 0 ? INT64_MIN : INT64_MAX;
  }
  return nanoseconds;
}

bool SyncFolderOf(const std::string& hostPath) {
  if (sys::SyncFolder(FolderOf(hostPath)) != 0) return FailErrno(errno, FolderOf(hostPath));
  return true;
}

}  // namespace

bool GetFileIdentity(const String& path, KeptFile* identity) {
  std::string host;
  struct stat status;
  if (!ResolveExisting(path, &host, &status)) return false;
  if (S_ISDIR(status.st_mode)) return Fail(kErrorAccessDenied);
  identity->mode = status.st_mode & 07777;
  identity->device = status.st_dev;
  identity->inode = status.st_ino;
  return true;
}

bool KeepFile(const String& path, const String& kept, KeptFile* identity) {
  std::string host, keptHost;
  struct stat status;
  if (!ResolveExisting(path, &host, &status)) return false;
  if (S_ISDIR(status.st_mode)) return Fail(kErrorAccessDenied);
  if (!ResolvePath(kept, &keptHost)) return false;
  if (FolderOf(keptHost) != FolderOf(host)) return Fail(kErrorNotSameDevice);
  // A name left by an earlier unit that was never cleaned up is not the
  // file's: the new link takes its place.
  if (sys::Unlink(keptHost) != 0 && errno != ENOENT) return FailErrno(errno, keptHost);
  if (sys::Link(host, keptHost) != 0) return FailErrno(errno, keptHost);
  identity->mode = status.st_mode & 07777;
  identity->device = status.st_dev;
  identity->inode = status.st_ino;
  return SyncFolderOf(host);
}

bool LinkFileOver(const String& source, const String& target) {
  std::string sourceHost, targetHost;
  struct stat status;
  if (!ResolveExisting(source, &sourceHost, &status)) return false;
  if (S_ISDIR(status.st_mode)) return Fail(kErrorAccessDenied);
  if (!ResolvePath(target, &targetHost)) return false;
  if (FolderOf(targetHost) != FolderOf(sourceHost)) return Fail(kErrorNotSameDevice);
  // The second name first, under a temporary name (one a killed process
  // leaves is swept as any abandoned temporary file), so that target is
  // always either what it was or the source.
  const std::string link = TemporaryName(FolderOf(targetHost));
  if (sys::Unlink(link) != 0 && errno != ENOENT) return FailErrno(errno, link);
  if (sys::Link(sourceHost, link) != 0) return FailErrno(errno, link);
  if (sys::Rename(link, targetHost) != 0) {
    const int error = errno;
    unlink(link.c_str());
    return FailErrno(error, targetHost);
  }
  return SyncFolderOf(targetHost);
}

bool GetFileSignature(const String& path, FileSignature* signature) {
  std::string host;
  struct stat status;
  if (!ResolveExisting(path, &host, &status)) return false;
  if (S_ISDIR(status.st_mode)) return Fail(kErrorAccessDenied);
  signature->device = status.st_dev;
  signature->inode = status.st_ino;
  signature->size = uint64_t(status.st_size);
  signature->written = Nanoseconds(status.st_mtim);
  signature->changed = Nanoseconds(status.st_ctim);
  return true;
}

bool AppendFileDurably(const String& path, const std::string& bytes) {
  std::string host;
  if (!ResolvePath(path, &host)) return false;
  const bool existed = access(host.c_str(), F_OK) == 0;
  const int fd = sys::Open(host, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return FailErrno(errno, host);
  struct stat before {};
  fstat(fd, &before);
  const bool written = sys::WriteAll(fd, host, bytes.data(), bytes.size()) == 0 && sys::Fdatasync(fd, host) == 0;
  const int error = errno;
  // A failed append takes back what it may have written: a record that was
  // said not to be durable must not be read as one later.
  if (!written && ftruncate(fd, before.st_size) == 0) fdatasync(fd);
  close(fd);
  if (!written) return FailErrno(error, host);
  return existed || SyncFolderOf(host);
}

bool FlushFolder(const String& folder) {
  std::string host;
  if (!ResolveFolder(folder, &host)) return false;
  if (sys::SyncFolder(host) != 0) return FailErrno(errno, host);
  return true;
}

bool CreateDirectoryTreeDurably(const String& path) {
  std::string host;
  if (!ResolvePath(path, &host)) return false;
  std::vector<std::string> missing;
  struct stat st;
  for (std::string level = host; stat(level.c_str(), &st) != 0 && errno == ENOENT; level = FolderOf(level)) {
    missing.push_back(level);
  }
  if (!CreateDirectoryTree(path)) return false;
  // The outermost new level's name lives in a folder that was there; each
  // inner one in the level made before it.
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (!SyncFolderOf(*level)) return false;
  }
  return true;
}

bool FileIsOurs(const String& path, String* owner) {
  std::string host;
  struct stat status;
  if (!ResolveExisting(path, &host, &status)) return true;
  const passwd* entry = getpwuid(status.st_uid);
  *owner = WindowsText(entry ? std::string(entry->pw_name) : std::to_string(status.st_uid));
  return status.st_uid == geteuid();
}

}  // namespace platform
