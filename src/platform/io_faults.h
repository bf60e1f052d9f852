// The seam through which a test makes the system's changes to the disk fail,
// end the process, or lose what was not yet durable, the way database
// engines test their journals.
//
// Every call by which the platform layer changes the disk (a file created,
// bytes written, a file or folder flushed, a rename, a link, a removal, a
// folder made or removed, a mode changed) passes through AllowIo first, with
// the host path it works on. Nothing in the program sets a hook: each call
// then goes straight to the system. A test fills the seam with a hook that
// counts the calls and fails the n-th, or ends the process there.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class IoCall {
  CreateFile,    // a new file opened for writing
  Write,         // bytes written to path
  Sync,          // path's bytes made durable
  SyncFolder,    // the names in folder path made durable
  Rename,        // path renamed to other
  Link,          // other made a second name of path
  Unlink,        // the name path removed
  MakeFolder,
  RemoveFolder,
  Chmod,
};

struct IoStep {
  IoCall call;
  const std::string& path;
  const std::string& other;  // a rename's or a link's new name; empty otherwise
};

// Answers 0 to let the call go, or the errno it fails with.
using IoHook = std::function<int(const IoStep&)>;

// Puts hook in place (an empty one: none) and gives back the one it replaces.
IoHook SetIoHook(IoHook hook);

// Whether the call may go; false with errno set to what the hook answered.
bool AllowIo(IoCall call, const std::string& path, const std::string& other = std::string());

// The name of a call, for a test's messages ("rename", "sync", ...).
const char* IoCallName(IoCall call);

}  // namespace platform
