// Which process holds an instance lock: the lock is an abstract Unix socket
// (instance_lock.cpp), which the kernel lists in /proc/net/unix with its
// inode, and the holder is the process with a descriptor on that socket.
//
// Processes whose /proc entries cannot be read (another user's, without
// privileges) cannot be seen: the answer is then empty, never a guess.
#pragma once

#include <cstdint>
#include <string>

namespace platform::prefix {

struct SocketHolder {
  uint32_t pid = 0;     // 0: none found
  std::string command;  // its command line, arguments separated by spaces
};

// The process bound to the abstract socket name (without its leading NUL).
SocketHolder AbstractSocketHolder(const std::string& abstractName);

}  // namespace platform::prefix
