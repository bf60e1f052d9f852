// The system calls by which the prefix implementation changes the disk, each
// passed through the fault seam (io_faults.h) first. They answer as the
// system call does: 0 (or a descriptor) on success, -1 with errno set.
// hostPath names what the call works on, for the seam; the *At forms take
// it beside the folder descriptor and the name.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::prefix::sys {

int Open(const std::string& hostPath, int flags, mode_t mode = 0);
int OpenAt(int folder, const char* name, const std::string& hostPath, int flags, mode_t mode = 0);
// Writes every byte, going on after interrupted and short writes.
int WriteAll(int fd, const std::string& hostPath, const void* data, size_t size);
int Fsync(int fd, const std::string& hostPath);
int Fdatasync(int fd, const std::string& hostPath);
// Makes the names in the folder durable, by path or by descriptor.
int SyncFolder(const std::string& folderHostPath);
int SyncFolderFd(int folder, const std::string& folderHostPath);
int Rename(const std::string& from, const std::string& to);
int RenameAt(int folder, const char* from, const char* to, const std::string& fromHost, const std::string& toHost,
             unsigned flags = 0);
int Link(const std::string& existing, const std::string& name);
int LinkAt(int folder, const char* existing, const char* name, const std::string& existingHost,
           const std::string& nameHost);
int Unlink(const std::string& hostPath);
int UnlinkAt(int folder, const char* name, const std::string& hostPath, int flags = 0);
int MakeFolder(const std::string& hostPath, mode_t mode);
int RemoveFolder(const std::string& hostPath);
int Chmod(const std::string& hostPath, mode_t mode);
int Fchmod(int fd, const std::string& hostPath, mode_t mode);

}  // namespace platform::prefix::sys
