// The version of a product's program before and after a run, as the
// summary of a roll-out shows it for each workstation.
//
// The program is the first file the routine compared: every routine
// compares (and replaces) its program or program library before anything
// else, so the first file replaced, kept, refused by the version gate or
// found in use is it.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "support/change_seam.h"

namespace unattended {

struct ProgramVersions {
  QString file;    // Windows path
  QString before;  // its version before the run
  QString after;   // after the run, read from the file; for a dry run, the
                   // version the run would leave
};

// actions: what the run did (read after the run, so that a replacement the
// run undid reads as the old version again), or what a dry run would do
// (wouldChange: the run would change the workstation). Nothing when the
// routine compared no file (the product not found, for example).
std::optional<ProgramVersions> ProgramVersionsOf(const std::vector<kelvaro::WorkstationAction>& actions, bool dryRun,
                                                 bool wouldChange);

}  // namespace unattended
