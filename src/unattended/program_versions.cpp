/*
 * Picks the first action that replaced, kept, refused or found a file in use, and reports that
 * file's versions. "Before" comes from the action, or from the file itself when it was in use. For
 * a dry run, "after" comes from the action when a replacement would happen; after a real run, it
 * is read from the file.
 */
#include "unattended/program_versions.h"

#include <algorithm>

#include "engine/workstation_actions.h"

namespace unattended {

using Kind = kelvaro::WorkstationAction::Kind;

std::optional<ProgramVersions> ProgramVersionsOf(const std::vector<kelvaro::WorkstationAction>& actions, bool dryRun,
                                                 bool wouldChange) {
  const auto program = std::find_if(actions.begin(), actions.end(), [](const kelvaro::WorkstationAction& a) {
    return a.kind == Kind::ReplaceFile || a.kind == Kind::KeepFile || a.kind == Kind::Refused ||
           a.kind == Kind::FileInUse;
  });
  if (program == actions.end()) return std::nullopt;
  ProgramVersions versions;
  versions.file = program->target;
  // A file in use was only looked at: it is as it was.
  versions.before =
      program->kind == Kind::FileInUse ? kelvaro::FileVersionText(program->target) : program->before;
  if (dryRun) {
    // A dry run that would not change anything, or whose first file is not replaced, reports
    // "after" equal to "before".
    versions.after = program->kind == Kind::ReplaceFile && wouldChange ? program->after : versions.before;
  } else {
    versions.after = kelvaro::FileVersionText(program->target);
  }
  return versions;
}

}  // namespace unattended
