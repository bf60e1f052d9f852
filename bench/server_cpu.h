// The CPU the local Firebird server has used so far, for benchmarks that
// report what their work costs the server rather than the client.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace bench {

// CPU seconds (user and system) of the Firebird server's processes so far:
// the benchmark's work on the server, with whatever else it serves
// meanwhile.
inline double ServerCpuSeconds() {
  double seconds = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != "firebird") continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t afterName = text.rfind(')');
    if (afterName == std::string::npos) continue;
    std::istringstream fields(text.substr(afterName + 2));
    std::string field;
    double ticks = 0;
    // Fields 3 to 15 of the line; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::stod(field);
    seconds += ticks / double(sysconf(_SC_CLK_TCK));
  }
  return seconds;
}

}  // namespace bench
