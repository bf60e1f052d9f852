// Which process holds an instance lock: the lock is an abstract Unix socket
// (instance_lock.cpp), which the kernel lists in /proc/net/unix with its
// inode, and the holder is the process with a descriptor on that socket.
//
// Processes whose /proc entries cannot be read (another user's, without
// privileges) cannot be seen: the answer is then empty, never a guess.
#pragma once

#include <string>

namespace platform::prefix {

// The process bound to the abstract socket name (without its leading NUL),
// as "process 1234: <its command line>"; empty when none can be found.
std::string AbstractSocketHolder(const std::string& abstractName);

}  // namespace platform::prefix
