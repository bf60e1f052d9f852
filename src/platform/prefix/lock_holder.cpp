#include "platform/prefix/lock_holder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace platform::prefix {
namespace {

// A command line longer than this is cut: the message it goes into is one
// line of a report.
constexpr size_t kCommandRoom = 200;

// The inode of the socket bound to "@name" in /proc/net/unix; 0 when none.
// A line is "Num RefCount Protocol Flags Type St Inode Path"; the path may
// hold spaces, so it is the rest of the line after the seventh field.
unsigned long SocketInode(const std::string& abstractName) {
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the heading
  const std::string wanted = "@" + abstractName;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string skipped;
    unsigned long inode = 0;
    for (int i = 0; i < 6; ++i) fields >> skipped;
    if (!(fields >> inode)) continue;
    std::string path;
    std::getline(fields >> std::ws, path);
    if (path == wanted) return inode;
  }
  return 0;
}

bool HasSocket(const std::string& pid, const std::string& target) {
  const std::string folder = "/proc/" + pid + "/fd";
  const std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir(folder.c_str()), closedir);
  if (!fds) return false;
  char link[64];
  while (const dirent* entry = readdir(fds.get())) {
    const ssize_t length = readlinkat(dirfd(fds.get()), entry->d_name, link, sizeof link - 1);
    if (length > 0 && std::string(link, size_t(length)) == target) return true;
  }
  return false;
}

// The command line of pid, its arguments separated by spaces.
std::string CommandLine(const std::string& pid) {
  std::ifstream file("/proc/" + pid + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  if (text.size() > kCommandRoom) text = text.substr(0, kCommandRoom) + "...";
  return text;
}

}  // namespace

SocketHolder AbstractSocketHolder(const std::string& abstractName) {
  const unsigned long inode = SocketInode(abstractName);
  if (inode == 0) return {};
  const std::string target = "socket:[" + std::to_string(inode) + "]";
  const std::string self = std::to_string(getpid());
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return {};
  while (const dirent* entry = readdir(proc.get())) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    if (HasSocket(pid, target)) return {uint32_t(std::stoul(pid)), CommandLine(pid)};
  }
  return {};
}

}  // namespace platform::prefix
