// A folder reached without trusting the path that names it: for undoing
// what a journal recorded, when the journal is a file its user may have
// edited and the undo may run with more rights than that user (root rolling
// an update out over a user's prefix).
//
// The folder is opened from a root the program found itself (resolved as
// every path is: the drive's link and any link the installation has there
// are followed), then every level below it through a descriptor opened with
// O_NOFOLLOW, letter case ignored as Windows does. Every look and change in
// it is made relative to that descriptor (*at calls) and follows no link: a
// link put in a folder's or a file's place since the journal was written
// sends nothing elsewhere.
//
// What this promises when things go wrong: a level that is a link or not a
// folder refuses the open (kErrorAccessDenied); a kept file is put back only
// when it is the regular file recorded, with no name outside this folder;
// a removal never removes what a link leads to. Every change is made
// durable (file, then folder) before the call returns, and a failed flush
// fails the call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win_types.h"

namespace platform {

class ConfinedFolder {
 public:
  ConfinedFolder();
  ~ConfinedFolder();
  ConfinedFolder(ConfinedFolder&&) noexcept;
  ConfinedFolder& operator=(ConfinedFolder&&) noexcept;

  // Opens root (a Windows folder), then each level of below ("A\B", may be
  // empty). kErrorPathNotFound when a level is missing, kErrorAccessDenied
  // when one is a link or a file.
  bool Open(const String& root, const String& below);

  struct Entry {
    bool exists = false;
    bool regular = false;   // a regular file (not a link, not a folder)
    bool folder = false;    // a folder (not a link to one)
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t links = 0;
  };
  // What name is, without following a link; exists false when nothing is
  // there. False only when the folder cannot be read.
  bool Look(const String& name, Entry* entry) const;

  // Puts kept back as name: kept must be a regular file with no other name
  // than name (a hard link to a file elsewhere is refused), and, when
  // checkIdentity, the file (device, inode) recorded. Its mode comes back
  // first, then the rename, then the folder is flushed. When kept and name
  // are already one file (kept, never replaced), only the spare name goes.
  bool PutBack(const String& kept, const String& name, uint32_t mode, uint64_t device, uint64_t inode,
               bool checkIdentity);
  // Removes name: a file, or a link itself, never a folder.
  bool RemoveFile(const String& name);
  // Removes each of names that is there (files or links, never folders),
  // then makes the folder durable once; false at the first that cannot go.
  bool RemoveFiles(const std::vector<String>& names);
  // Removes the empty folder name (not a link).
  bool RemoveFolder(const String& name);
  // Removes the temporary files that writers who are gone left here.
  bool RemoveAbandonedTemporaries();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
