/*
 * Keeps one process-wide hook in a function-local static, which SetIoHook swaps and AllowIo
 * consults before each change to the disk. With no hook set, AllowIo lets every call through.
 * IoCallName gives each call a short name for a test's messages.
 */
#include "platform/io_faults.h"

#include <cerrno>
#include <utility>

namespace platform {
namespace {

IoHook& Hook() {
  static IoHook hook;
  return hook;
}

}  // namespace

IoHook SetIoHook(IoHook hook) { return std::exchange(Hook(), std::move(hook)); }

bool AllowIo(IoCall call, const std::string& path, const std::string& other) {
  if (!Hook()) return true;
  const int error = Hook()(IoStep{call, path, other});
  if (error == 0) return true;
  // The hook's answer becomes errno, so the caller can report it just as it reports a failed
  // system call.
  errno = error;
  return false;
}

const char* IoCallName(IoCall call) {
  switch (call) {
    case IoCall::CreateFile: return "create";
    case IoCall::Write: return "write";
    case IoCall::Sync: return "sync";
    case IoCall::SyncFolder: return "sync-folder";
    case IoCall::Rename: return "rename";
    case IoCall::Link: return "link";
    case IoCall::Unlink: return "unlink";
    case IoCall::MakeFolder: return "mkdir";
    case IoCall::RemoveFolder: return "rmdir";
    case IoCall::Chmod: return "chmod";
  }
  return "";
}

}  // namespace platform
