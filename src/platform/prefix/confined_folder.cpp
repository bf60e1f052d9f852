// The confined folder over a prefix: descriptors, O_NOFOLLOW and *at calls.
#include "platform/confined_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/prefix/host_files.h"
#include "platform/prefix/host_text.h"
#include "platform/prefix/replacement_file.h"
#include "platform/prefix/system_calls.h"
#include "platform/prefix/win32_errors.h"

namespace platform {

using namespace prefix;

namespace {

// A descriptor closed with the object.
struct Fd {
  // Minus one means no descriptor, so the destructor closes nothing.
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Splits below at backslashes and drops empty levels. For example, "a\\\\b\\" gives {"a", "b"},
// and an empty below gives no levels.
std::vector<String> Levels(const String& below) {
  std::vector<String> levels;
  size_t start = 0;
  while (start <= below.size()) {
    const size_t end = below.find(u'\\', start);
    const String level = below.substr(start, end == String::npos ? String::npos : end - start);
    if (!level.empty()) levels.push_back(level);
    if (end == String::npos) break;
    start = end + 1;
  }
  return levels;
}

// The name in folder that is name, letter case ignored (the exact spelling
// first); empty when there is none.
std::string EntryName(int folder, const String& name) {
  const std::string exact = HostText(name);
  struct stat st;
  // The exact spelling is tried first with one fstatat, so a directory scan happens only when it
  // is missing.
  if (fstatat(folder, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return exact;
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
  // handed over and the folder's own descriptor stays open.
  const int copy = dup(folder);
  if (copy < 0) return {};
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return {};
  }
  std::string found;
  // The first match in listing order wins. If two names differ only in case and neither is exact,
  // which one is found depends on that order.
  while (const dirent* entry = readdir(dir)) {
    if (SameNameIgnoringCase(WindowsText(entry->d_name), name)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

// Holds the descriptor of the opened folder. Every lookup and change is made relative to it with
// *at calls, never through a path string.
struct ConfinedFolder::Impl {
  Fd folder;
  std::string host;  // for messages and the fault seam only: nothing is reached through it

  // Builds host paths for error messages and the fault seam.
  std::string hostOf(const std::string& name) const { return host + "/" + name; }

  // The entry that is name (letter case ignored) and what it is, no link
  // followed; the error missing when there is none.
  bool find(const String& name, uint32_t missing, std::string* found, struct stat* st) const {
    *found = EntryName(folder.fd, name);
    // The caller chooses the error for a missing name: file not found or path not found.
    if (found->empty()) return Fail(missing);
    if (fstatat(folder.fd, found->c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return FailErrno(errno, hostOf(*found));
    return true;
  }

  // Makes the names in the folder durable; a failed flush fails the change.
  bool flush() const { return sys::SyncFolderFd(folder.fd, host) == 0 || FailErrno(errno, host); }
};

ConfinedFolder::ConfinedFolder() = default;
ConfinedFolder::~ConfinedFolder() = default;
ConfinedFolder::ConfinedFolder(ConfinedFolder&&) noexcept = default;
ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&&) noexcept = default;

// Walks from the resolved root one level at a time. Each level is opened relative to the previous
// descriptor with O_NOFOLLOW, so no level can be a link. On any failure impl_ stays empty and the
// object counts as closed.
bool ConfinedFolder::Open(const String& root, const String& below) {
  // Cleared first, so a failed Open leaves no earlier folder usable.
  impl_.reset();
  auto impl = std::make_unique<Impl>();
  if (!ResolveFolder(root, &impl->host)) return false;
  impl->folder.fd = open(impl->host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (impl->folder.fd < 0) return FailErrno(errno, impl->host);
  for (const String& level : Levels(below)) {
    // "." and ".." are refused, so the walk can neither climb above root nor revisit a level.
    if (level == u"." || level == u"..") return Fail(kErrorAccessDenied);
    const std::string name = EntryName(impl->folder.fd, level);
    if (name.empty()) return Fail(kErrorPathNotFound);
    const int next = openat(impl->folder.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link (ELOOP) or a file (ENOTDIR) where a folder was recorded.
    if (next < 0) return errno == ELOOP || errno == ENOTDIR ? Fail(kErrorAccessDenied) : FailErrno(errno, impl->host);
    // The previous level is closed only after the next one has opened. The last descriptor is
    // closed by Impl's Fd.
    close(impl->folder.fd);
    impl->folder.fd = next;
    // The host path follows the spellings actually found, not the ones asked for.
    impl->host += "/" + name;
  }
  impl_ = std::move(impl);
  return true;
}

// A missing name answers true with exists false, because entry is reset first. ENOENT from
// fstatat, when the entry vanished after the lookup, counts as missing too.
bool ConfinedFolder::Look(const String& name, Entry* entry) const {
  *entry = Entry{};
  if (!impl_) return Fail(kErrorInvalidHandle);
  const std::string found = EntryName(impl_->folder.fd, name);
  if (found.empty()) return true;
  struct stat st;
  if (fstatat(impl_->folder.fd, found.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT || FailErrno(errno, impl_->hostOf(found));
  }
  entry->exists = true;
  entry->regular = S_ISREG(st.st_mode);
  entry->folder = S_ISDIR(st.st_mode);
  entry->device = st.st_dev;
  entry->inode = st.st_ino;
  entry->links = uint32_t(st.st_nlink);
  return true;
}

// Gives a kept file back under name. It opens kept without following links and requires a regular
// file, plus the recorded device and inode when checkIdentity is set. It then restores the mode,
// flushes the bytes, moves the name and flushes the folder.
bool ConfinedFolder::PutBack(const String& kept, const String& name, uint32_t mode, uint64_t device, uint64_t inode,
                             bool checkIdentity) {
  if (!impl_) return Fail(kErrorInvalidHandle);
  const int folder = impl_->folder.fd;
  const std::string keptName = EntryName(folder, kept);
  if (keptName.empty()) return Fail(kErrorFileNotFound);
  const std::string keptHost = impl_->hostOf(keptName);
  // O_NONBLOCK keeps the open from waiting on a FIFO before the regular-file check below can
  // refuse it.
  Fd file(openat(folder, keptName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) return errno == ELOOP ? Fail(kErrorAccessDenied) : FailErrno(errno, keptHost);
  struct stat st;
  // The checks use fstat on the open descriptor, so the file checked is the file changed.
  if (fstat(file.fd, &st) != 0) return FailErrno(errno, keptHost);
  if (!S_ISREG(st.st_mode)) return Fail(kErrorAccessDenied);
  if (checkIdentity && (uint64_t(st.st_dev) != device || uint64_t(st.st_ino) != inode)) return Fail(kErrorAccessDenied);
  std::string target = EntryName(folder, name);
  // With no existing entry, name keeps its own spelling.
  if (target.empty()) target = HostText(name);
  const std::string targetHost = impl_->hostOf(target);
  struct stat current;
  // same means name is already this very file, for example when a replacement was never put in its
  // place. Then the file must have exactly 2 links; otherwise exactly 1.
  const bool same = fstatat(folder, target.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0 &&
                    current.st_dev == st.st_dev && current.st_ino == st.st_ino;
  // Its only names are kept, and name when it was never replaced: a second
  // name elsewhere would make the mode given back that file's too.
  if (st.st_nlink != (same ? 2u : 1u)) return Fail(kErrorAccessDenied);
  // Only the permission bits are compared and set, and chmod is skipped when they already match.
  if ((st.st_mode & 07777) != (mode & 07777) && sys::Fchmod(file.fd, keptHost, mode & 07777) != 0)
    return FailErrno(errno, keptHost);
  // The bytes and mode are made durable before any name change points at them.
  if (sys::Fsync(file.fd, keptHost) != 0) return FailErrno(errno, keptHost);
  // When name already refers to the file, only the kept name is removed; otherwise kept is renamed
  // over name.
  const bool moved = same ? sys::UnlinkAt(folder, keptName.c_str(), keptHost) == 0
                          : sys::RenameAt(folder, keptName.c_str(), target.c_str(), keptHost, targetHost) == 0;
  if (!moved) return FailErrno(errno, targetHost);
  return impl_->flush();
}

// A folder is refused with access denied. Success includes a flush of the folder's names.
bool ConfinedFolder::RemoveFile(const String& name) {
  if (!impl_) return Fail(kErrorInvalidHandle);
  std::string found;
  struct stat st;
  if (!impl_->find(name, kErrorFileNotFound, &found, &st)) return false;
  if (S_ISDIR(st.st_mode)) return Fail(kErrorAccessDenied);
  if (sys::UnlinkAt(impl_->folder.fd, found.c_str(), impl_->hostOf(found)) != 0) return FailErrno(errno, impl_->hostOf(found));
  return impl_->flush();
}

bool ConfinedFolder::RemoveFiles(const std::vector<String>& names) {
  if (!impl_) return Fail(kErrorInvalidHandle);
  bool removed = false;
  for (const String& name : names) {
    std::string found;
    struct stat st;
    if (!impl_->find(name, kErrorFileNotFound, &found, &st)) {
      // A missing name is skipped. Any other failure returns at once, after earlier names were
      // unlinked and before any flush.
      if (GetLastError() == kErrorFileNotFound) continue;
      return false;
    }
    if (S_ISDIR(st.st_mode)) return Fail(kErrorAccessDenied);
    if (sys::UnlinkAt(impl_->folder.fd, found.c_str(), impl_->hostOf(found)) != 0) return FailErrno(errno, impl_->hostOf(found));
    removed = true;
  }
  // The folder is flushed only when something was removed, so an empty list or all-missing names
  // answer true without a flush.
  return !removed || impl_->flush();
}

bool ConfinedFolder::RemoveFolder(const String& name) {
  if (!impl_) return Fail(kErrorInvalidHandle);
  std::string found;
  struct stat st;
  if (!impl_->find(name, kErrorPathNotFound, &found, &st)) return false;
  // A file where a folder was expected is refused with kErrorDirectory.
  if (!S_ISDIR(st.st_mode)) return Fail(kErrorDirectory);
  if (sys::UnlinkAt(impl_->folder.fd, found.c_str(), impl_->hostOf(found), AT_REMOVEDIR) != 0) {
    // POSIX lets rmdir report a non-empty folder as either ENOTEMPTY or EEXIST.
    if (errno == ENOTEMPTY || errno == EEXIST) return Fail(kErrorDirNotEmpty);
    return FailErrno(errno, impl_->hostOf(found));
  }
  return impl_->flush();
}

// Names are gathered first and unlinked only after the listing is closed, so the folder does not
// change while it is being read.
bool ConfinedFolder::RemoveAbandonedTemporaries() {
  if (!impl_) return Fail(kErrorInvalidHandle);
  std::vector<std::string> abandoned;
  {
    const int copy = dup(impl_->folder.fd);
    if (copy < 0) return FailErrno(errno, impl_->host);
    DIR* dir = fdopendir(copy);
    if (!dir) {
      close(copy);
      return FailErrno(errno, impl_->host);
    }
    while (const dirent* entry = readdir(dir)) {
      if (IsAbandonedTemporary(impl_->folder.fd, entry->d_name)) abandoned.push_back(entry->d_name);
    }
    closedir(dir);
  }
  for (const std::string& name : abandoned) {
    // An entry already gone counts as removed.
    if (sys::UnlinkAt(impl_->folder.fd, name.c_str(), impl_->hostOf(name)) != 0 && errno != ENOENT)
      return FailErrno(errno, impl_->hostOf(name));
  }
  return abandoned.empty() || impl_->flush();
}

}  // namespace platform
