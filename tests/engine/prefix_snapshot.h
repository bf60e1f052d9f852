// What a prefix holds, for tests that compare it byte for byte before and
// after a run: every file and folder of drive C with its bytes, time, mode
// and owner (the users' temporary folders left out: a run's scratch files
// are cleared by the engine itself), and the values of both registry files.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "fixtures/registry_values.h"
#include "fixtures/temp_prefix.h"

namespace enginetest {

struct SnapshotEntry {
  std::string bytes;  // "<folder>" for a folder, "-> target" for a link
  int64_t modified = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  bool operator==(const SnapshotEntry&) const = default;
};

using Snapshot = std::map<std::string, SnapshotEntry>;

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline bool InTemporaryFolder(const std::string& path) { return path.find("/users/") != std::string::npos && path.find("/Temp") != std::string::npos; }

inline Snapshot TakeSnapshot(const fixtures::TempPrefix& prefix) {
  namespace fs = std::filesystem;
  Snapshot entries;
  for (const auto& item : fs::recursive_directory_iterator(prefix.driveC())) {
    const std::string path = item.path().string();
    if (InTemporaryFolder(path)) continue;
    struct stat st {};
    lstat(path.c_str(), &st);
    // A folder's own time changes with every name made or removed in it,
    // a run's temporary files included: its names are what counts.
    const bool folder = S_ISDIR(st.st_mode);
    std::string bytes = folder ? "<folder>" : S_ISLNK(st.st_mode) ? "-> " + fs::read_symlink(item.path()).string()
                                                                    : ReadHostFile(path);
    entries[path] = {bytes, folder ? 0 : int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, st.st_mode,
                     st.st_uid};
  }
  for (const char* file : {"/user.reg", "/system.reg"})
    entries[file] = {fixtures::RegistryValues(prefix.root() + file), 0, 0, 0};
  return entries;
}

// What differs between two snapshots, one line per entry, for a failure's
// message; empty when they are the same.
inline std::string Differences(const Snapshot& before, const Snapshot& after) {
  std::string out;
  for (const auto& [path, entry] : before) {
    const auto now = after.find(path);
    if (now == after.end()) out += path + ": gone\n";
    else if (path.size() > 4 && path.compare(path.size() - 4, 4, ".reg") == 0 && now->second.bytes != entry.bytes)
      out += path + ": values\n--- was\n" + entry.bytes + "\n--- now\n" + now->second.bytes + "\n";
    else if (!(now->second == entry))
      out += path + ": " + (now->second.bytes != entry.bytes ? "bytes " : "") +
             (now->second.modified != entry.modified ? "time " : "") + (now->second.mode != entry.mode ? "mode " : "") +
             (now->second.owner != entry.owner ? "owner" : "") + "\n";
  }
  for (const auto& [path, entry] : after)
    if (!before.count(path)) out += path + ": new\n";
  return out;
}

// The snapshot without the record of the last update and the files it keeps
// ("<name>.kelvaro-last"): which run was the last one that changed
// something, and when, is in them.
inline Snapshot WithoutLastUpdate(Snapshot snapshot) {
  std::erase_if(snapshot, [](const auto& entry) {
    const std::string& path = entry.first;
    return path.ends_with("/ProgramData/Kelvaro/last-update.txt") || path.ends_with(".kelvaro-last");
  });
  return snapshot;
}

// Names a run must never leave anywhere on drive C: interrupted copies and
// kept files.
inline std::string Leftovers(const fixtures::TempPrefix& prefix) {
  std::string out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(prefix.driveC())) {
    const std::string name = item.path().filename().string();
    if (name.rfind("~kvtmp", 0) == 0 || name.find(".kelvaro-kept") != std::string::npos) out += item.path().string() + "\n";
  }
  return out;
}

}  // namespace enginetest
