// The workstation part of one update run as one unit: every file the
// routine writes, folder it creates and registry value or key it changes
// either all stands or is all undone.
//
// While the routine runs, the unit is the door of changes (change_seam.h):
// before each change it records in the journal (change_journal.h) how to
// undo it, durably, and keeps a file it replaces beside it under a second
// name (no copy). When the routine reaches its print-list stage, or ends
// well, a "keep" record makes the changes stand; then the kept files and
// the journal go. A run that fails, or whose file step failed whatever the
// routine made of it, is played backwards (journal_playback.h). A run that
// was killed leaves its journal: the next start plays it backwards before
// anything else changes.
//
// The order on disk, as rules a reader can check:
// 1. A change's record is durable (written, then the journal's data
//    flushed; a new journal's name and folder flushed too) before the change
//    is made. A replaced file's record names the file (device, inode) before
//    it is kept (linked, folder flushed): until the kept name exists, an undo
//    finds nothing kept and the installed file is still the old one.
// 2. Every change is durable when its call returns: a replaced file's new
//    bytes and name (file, then folder flushed), a folder's name in its
//    parent, a registry file (flushed, renamed, folder flushed). So when
//    "keep" is durable, so is everything it makes stand.
// 3. A failed flush fails the step; a step that fails is a failure of the
//    unit.
// 4. "keep" is durable before any kept file goes; kept files and the journal
//    go in that order, each removal flushed.
// 5. Undoing follows journal_playback.h: temporaries first, then the records
//    the last first, each put back with its mode before its rename, and the
//    journal last, once everything is durable.
//
// What this promises when things go wrong: a change whose record could not
// be made durable is not made; a unit that has kept or undone its changes
// refuses any further change; undoing never writes outside the installation
// folders and the maker's registry keys, and reports every record it could
// not undo, with the reason and what to do; a journal that could not be
// played back whole stays for the next start and for kelvaro-inspect.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "engine/change_journal.h"
#include "engine/journal_playback.h"
#include "engine/workstation_actions.h"
#include "support/change_seam.h"

namespace kelvaro {

// The lock a unit holds while it runs and that undoing its journal takes:
// two programs never work on one journal at once.
inline constexpr char16_t kJournalLockName[] = u"Kelvaro - journal des modifications";

class WorkstationUnit final : public WorkstationChanges {
 public:
  WorkstationUnit() = default;
  WorkstationUnit(const WorkstationUnit&) = delete;
  WorkstationUnit& operator=(const WorkstationUnit&) = delete;

  bool WriteFile(const QString& target, const QString& source, const std::function<bool()>& write) override;
  bool CreateFolder(const QString& folder) override;
  bool RemoveFile(const QString& target, const std::function<bool()>& remove) override;
  bool SetRegistryValue(int root, const QString& key, const QString& name, const QString& data,
                        const std::function<bool()>& write) override;
  bool DeleteRegistryKey(int root, const QString& key, const std::function<bool()>& remove) override;
  // Lists stored in a database are not the workstation's: the unit only
  // lists what was done.
  PrintListStore StorePrintList(const QString& company, const QString& key,
                                const std::function<PrintListStore()>& inspect,
                                const std::function<PrintListStore()>& store) override;
  // The changes stand: "keep", then the kept files, then the journal. False,
  // the unit still open, when a step failed or "keep" could not be made
  // durable: the caller then undoes it.
  bool KeepChanges() override;
  void Note(const WorkstationAction& action) override;

  // What the unit did, in order: every change made, undone or not, and what
  // the routine noted.
  std::vector<WorkstationAction> TakeActions() { return actions_.Take(); }

  // What the unit is, recorded with its first change: the update (its
  // executable) and the product it updates, or, rollback, the taking back
  // of the last update. An update's unit also records every file it wrote
  // (its digest, worked out beside the write, and how the file was left),
  // so that once it ends well it stays the last update, which a rollback
  // can take back.
  void SetAbout(const QString& update, const QString& product, bool rollback);

  // Every change made so far undone, the last first.
  RestoreOutcome Undo();
  // Whether the unit changed anything it has neither kept nor undone.
  bool open() const { return begun_ && !closed_; }

  // The first file or folder step that failed.
  const std::optional<FailedStep>& failedStep() const { return failed_; }

 private:
  bool Closed();
  bool Record(const JournalRecord& record);
  bool RecordAndKeep(const QString& target, bool exists);
  std::vector<JournalRecord> WrittenRecords() const;
  bool RecordCreatedFolders(const QString& folder);
  bool Touched(const QString& id) const;
  void Touch(const QString& id);
  void StepFailed(const QString& target);
  void NoteFileInUse(const QString& target);

  bool begun_ = false;
  bool closed_ = false;
  QStringList touched_;   // files and values already recorded, upper case
  QStringList folders_;   // folders written in, with a final backslash
  std::optional<FailedStep> failed_;
  ActionList actions_;
  std::optional<JournalRecord> about_;
  std::vector<std::pair<QString, QString>> written_;  // each file written and its digest, in order
};

// Plays the journal a killed run left backwards; nothing found when there
// is none.
RestoreOutcome RestoreUnfinishedUnit();

// How many changes of a killed run the next start would undo, reading only
// (a journal that cannot be read or trusted counts as one at least).
int UnfinishedChanges();

}  // namespace kelvaro
