/*
 * Each call that changes the disk is first put to the fault seam AllowIo with the host paths it
 * concerns; when the seam refuses, the wrapper returns -1 without making the system call,
 * otherwise the system call's own result is returned. The *At forms act through the folder
 * descriptor and name, and use the host path only for the seam.
 */
#include "platform/prefix/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_faults.h"

namespace platform::prefix::sys {

int Open(const std::string& hostPath, int flags, mode_t mode) { return OpenAt(AT_FDCWD, hostPath.c_str(), hostPath, flags, mode); }

int OpenAt(int folder, const char* name, const std::string& hostPath, int flags, mode_t mode) {
  // Only a create is put to the seam: opening without O_CREAT goes straight to openat.
  if ((flags & O_CREAT) && !AllowIo(IoCall::CreateFile, hostPath)) return -1;
  return openat(folder, name, flags, mode);
}

int WriteAll(int fd, const std::string& hostPath, const void* data, size_t size) {
  // The seam is asked once for the whole buffer, not once per chunk.
  if (!AllowIo(IoCall::Write, hostPath)) return -1;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      // An interrupted write retries the same chunk, while a short write advances: 10 bytes with
      // write returning 4 leaves bytes moved by 4 and size 6 for the next pass.
      if (errno == EINTR) continue;
      return -1;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

int Fsync(int fd, const std::string& hostPath) {
  if (!AllowIo(IoCall::Sync, hostPath)) return -1;
  return fsync(fd);
}

int Fdatasync(int fd, const std::string& hostPath) {
  if (!AllowIo(IoCall::Sync, hostPath)) return -1;
  return fdatasync(fd);
}

int SyncFolder(const std::string& folderHostPath) {
  const int fd = open(folderHostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The opening of the folder is not put to the seam; only its fsync is.
  const int result = SyncFolderFd(fd, folderHostPath);
  const int error = errno;
  close(fd);
  // Restoring errno after close keeps the sync's failure, not close's, for the caller.
  errno = error;
  return result;
}

int SyncFolderFd(int folder, const std::string& folderHostPath) {
  if (!AllowIo(IoCall::SyncFolder, folderHostPath)) return -1;
  return fsync(folder);
}

int Rename(const std::string& from, const std::string& to) {
  if (!AllowIo(IoCall::Rename, from, to)) return -1;
  return rename(from.c_str(), to.c_str());
}

int RenameAt(int folder, const char* from, const char* to, const std::string& fromHost, const std::string& toHost,
             unsigned flags) {
  if (!AllowIo(IoCall::Rename, fromHost, toHost)) return -1;
  // Both names are resolved against the one folder descriptor; flags such as RENAME_NOREPLACE pass
  // straight to renameat2.
  return renameat2(folder, from, folder, to, flags);
}

int Link(const std::string& existing, const std::string& name) {
  if (!AllowIo(IoCall::Link, existing, name)) return -1;
  return link(existing.c_str(), name.c_str());
}

int LinkAt(int folder, const char* existing, const char* name, const std::string& existingHost,
           const std::string& nameHost) {
  if (!AllowIo(IoCall::Link, existingHost, nameHost)) return -1;
  // With flags 0, linkat links a symbolic link itself rather than the file it points to.
  return linkat(folder, existing, folder, name, 0);
}

int Unlink(const std::string& hostPath) {
  if (!AllowIo(IoCall::Unlink, hostPath)) return -1;
  return unlink(hostPath.c_str());
}

int UnlinkAt(int folder, const char* name, const std::string& hostPath, int flags) {
  // AT_REMOVEDIR makes unlinkat remove a folder, so the seam is told RemoveFolder instead of
  // Unlink.
  if (!AllowIo((flags & AT_REMOVEDIR) ? IoCall::RemoveFolder : IoCall::Unlink, hostPath)) return -1;
  return unlinkat(folder, name, flags);
}

int MakeFolder(const std::string& hostPath, mode_t mode) {
  if (!AllowIo(IoCall::MakeFolder, hostPath)) return -1;
  return mkdir(hostPath.c_str(), mode);
}

int RemoveFolder(const std::string& hostPath) {
  if (!AllowIo(IoCall::RemoveFolder, hostPath)) return -1;
  return rmdir(hostPath.c_str());
}

int Chmod(const std::string& hostPath, mode_t mode) {
  if (!AllowIo(IoCall::Chmod, hostPath)) return -1;
  return chmod(hostPath.c_str(), mode);
}

int Fchmod(int fd, const std::string& hostPath, mode_t mode) {
  if (!AllowIo(IoCall::Chmod, hostPath)) return -1;
  return fchmod(fd, mode);
}

}  // namespace platform::prefix::sys
