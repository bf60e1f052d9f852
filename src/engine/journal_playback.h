// Undoing a unit of changes from its journal (change_journal.h): the one
// place where a journal is played back, for a run that failed, for the
// next start after a run was killed, and for kelvaro-inspect.
//
// The journal is a file the workstation's user can write, and the undo may
// run with more rights than that user. So every path it names is resolved
// through the prefix the undo runs in and must lie in one of the
// installation folders this program finds itself (the products' registered
// folders and the roots it searches for) or the program-data folder; it is
// then reached from its drive's folder down with descriptors and *at calls
// that follow no link (platform/confined_folder.h): an installation reached
// through a link is not undone, and the report says so. A kept file is put back only when it is the
// regular file recorded (when the prefix is the one it was recorded in: a
// copied prefix has other inode numbers) and has no name elsewhere.
//
// The order on disk, which the tests check:
// 1. Every record is durable before the change it announces (the unit).
// 2. The temporary files an interrupted copy left go first, in every folder
//    the unit wrote: a folder it made is then empty again.
// 3. Records are undone the last first; a kept file gets its mode back
//    before it is renamed over the installed one; every rename and removal
//    is made durable (the folder flushed) before the next one.
// 4. Only when everything was undone does the journal go, itself made
//    durable; a failed flush is a failed step, never ignored.
//
// What this promises when things go wrong: nothing outside those folders
// and the maker's registry keys is ever written or removed; what could not
// be undone is reported with its reason, and the journal stays for the next
// start and for kelvaro-inspect, whose "journal forget" is the way out once
// a person has looked.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "engine/change_journal.h"
#include "support/change_seam.h"

namespace kelvaro {

// What playing a journal did (or, previewed, would do).
struct RestoreOutcome {
  bool found = false;     // there were changes to undo
  bool complete = true;   // every one of them was undone, and the journal is gone
  QStringList failures;   // "<what> : <why>", one per change not undone
  // Each change put back, in the order of the undo (change_seam.h's
  // RestoreFile ... RestoreKey).
  std::vector<WorkstationAction> actions;
};

// The folders a journal's paths may name, each with a final backslash.
QStringList InstallationFolders();

// Who plays the journal: the next start (a kept unit's spare names that
// cannot be removed are then left, never stopping an update); a unit whose
// changes now stand (the journal stays while a kept file could not be
// removed, for the next start to try again); a unit that failed, which
// undoes even when its "keep" reached the file: it has said it failed.
enum class PlayMode { AtStart, UnitKept, UnitFailed };

// Plays the journal on disk: an unfinished unit backwards, a kept one by
// removing its kept files; the journal goes once that went through whole.
// unitFolders: folders the calling unit wrote in this process, which it
// resolved itself and may therefore undo in as well.
RestoreOutcome PlayJournal(const QStringList& unitFolders = {}, PlayMode mode = PlayMode::AtStart);

// What playing journal at the next start would do, found by the same
// checks, without writing anything: the actions it would list, and the
// changes it could not undo. A kept unit previews as nothing: its spare
// names never stop an update.
RestoreOutcome PreviewJournal(const JournalContents& journal);

// Gives the value r recorded its data back, or removes it (and the levels
// of key its write made) when it did not exist; the system's error code.
uint32_t PutValueBack(const JournalRecord& r);
// Makes the entry e of a key deleted whole (deletedKey) again, with its
// value; the system's error code.
uint32_t PutTreeEntryBack(int root, const QString& deletedKey, const RegistryTreeEntry& e);

// Removes the journal and, when empty, its folder; each removal made
// durable. False with the platform's error when that failed.
bool RemoveJournal();

// The report's lines for an undo after a failure (atStart false) or for the
// unit of an earlier run restored at start, CR LF between them; empty when
// there was nothing to undo. An undo that could not be completed ends with
// what to do.
QString RestoreReport(const RestoreOutcome& outcome, bool atStart);

}  // namespace kelvaro
