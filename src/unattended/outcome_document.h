// The outcome of an unattended run as one JSON document, for the tools that
// roll an update out to many workstations and gather the results:
//
//   { "update": "/srv/MajTorvida", "outcome": "warning", "exitCode": 3,
//     "report": ["Mise à jour : ...", ...],
//     "messages": [{"kind": "error", "text": "..."}],
//     "companies": [{"company": "Alpha", "added": ["adresses"],
//                    "updated": [], "failures": []}],
//     "workstation": {"undone": false, "notRestored": [],
//                     "earlierRunUndone": false},
//     "actions": [{"action": "replace", "target": "C:\\...\\WKTorvida2.dll",
//                  "before": "1.2.3.9", "after": "2.0.0.0", "change": true},
//                 {"action": "add-list", "company": "Alpha",
//                  "target": "adresses", "after": "Liste des adresses",
//                  "change": true}, ...],
//     "dryRun": false, "rollback": false,
//     "program": {"file": "C:\\...\\WKTorvida2.dll", "before": "1.2.3.9",
//                 "after": "2.0.0.0"} }
//
// "actions" lists, in order, what the run did, or what a dry run
// (outcome "no-change", "would-change" or "would-fail", and
// "plannedOutcome": the outcome the run would have) would do: "replace",
// "copy", "create", "create-folder", "set-value" (before null: not set),
// "delete-key", "add-list", "update-list" ("sameText": the stored text is
// the carried one, no change); first, when an interrupted earlier run is
// undone, "undo-earlier-run" (detail: how many records its journal holds,
// no change itself) followed by what the undo puts back: "restore-file",
// "remove-file", "remove-folder", "restore-value" (after null: the value is
// removed), "restore-key"; and what is no change: "question" (detail: the
// question; after: the answer), "keep", "in-use", "refused",
// "company-reached", "company-unreachable", "failure" (detail: why).
//
// "program" is the product's program with its version before the run and
// after it (for a dry run: the version the run would leave); null when the
// routine compared no file.
//
// "undone" is true when a failed run put every file and registry value it
// had changed back; "notRestored" lists what it (or the undoing of an
// interrupted earlier run) could not put back, "<what> : <why>" each.
//
// The file is written whole or not at all (a temporary file renamed over
// it), so a reader never sees half a document, even when the disk is full.
#pragma once

#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "unattended/program_versions.h"
#include "unattended/unattended_console.h"
#include "engine/update_common.h"
#include "support/change_seam.h"

namespace unattended {

struct RunRecord {
  QString update;  // the update executable as given
  int exitCode = 0;
  QStringList reportLines;
  std::vector<ShownMessage> messages;
  std::vector<kelvaro::CompanyListsOutcome> companies;
  bool undone = false;
  QStringList notRestored;
  bool earlierRunUndone = false;
  // What the run did, or the dry run would do.
  std::vector<kelvaro::WorkstationAction> actions;
  bool dryRun = false;
  int plannedExitCode = 0;  // dry run: the code the run would end with
  bool rollback = false;    // the last update taken back, not an update run
  // The product's program and its versions (program_versions.h).
  std::optional<ProgramVersions> program;
};

QJsonDocument OutcomeDocument(const RunRecord& record);

// False with the reason in error when the file cannot be written.
bool WriteOutcomeDocument(const QString& path, const RunRecord& record, QString* error);

}  // namespace unattended
