/*
 * Holds the process-wide door through which changes pass, a pointer that starts at a built-in
 * direct door and that SetChanges swaps. The direct door runs each change's function at once and
 * returns its answer unchanged. The file also sorts actions into changes and findings, and gives
 * each kind the word a program reads.
 */
#include "support/change_seam.h"

#include "platform/files.h"
#include "support/text.h"

namespace kelvaro {
namespace {

// Makes each change as it comes.
class DirectChanges final : public WorkstationChanges {
 public:
  bool WriteFile(const QString&, const QString&, const std::function<bool()>& write) override { return write(); }
  // No function is handed in here, so the direct door creates the tree itself.
  bool CreateFolder(const QString& folder) override { return platform::CreateDirectoryTree(toW(folder)); }
  bool RemoveFile(const QString&, const std::function<bool()>& remove) override { return remove(); }
  bool SetRegistryValue(int, const QString&, const QString&, const QString&,
                        const std::function<bool()>& write) override {
    return write();
  }
  bool DeleteRegistryKey(int, const QString&, const std::function<bool()>& remove) override { return remove(); }
  PrintListStore StorePrintList(const QString&, const QString&, const std::function<PrintListStore()>&,
                                const std::function<PrintListStore()>& store) override {
    return store();
  }
  // Changes made at once leave nothing that must still be made durable.
  bool KeepChanges() override { return true; }
};

DirectChanges gDirect;
// gDoor is never null: SetChanges turns nullptr back into the direct door.
WorkstationChanges* gDoor = &gDirect;

}  // namespace

bool WorkstationAction::changes() const {
  switch (kind) {
    case Kind::ReplaceFile:
    case Kind::CopyFile:
    case Kind::CreateFile:
    case Kind::CreateFolder:
    case Kind::DeleteKey:
    case Kind::AddList:
    case Kind::RestoreFile:
    case Kind::RemoveFile:
    case Kind::RemoveFolder:
    case Kind::RestoreValue:
    case Kind::RestoreKey:
      return true;
    // QString equality treats null and empty as equal, so the null test is what tells "no value"
    // from an empty one.
    case Kind::SetValue: return before.isNull() != after.isNull() || before != after;
    // A stored list rewritten with identical text is a finding, not a change.
    case Kind::UpdateList: return !sameText;
    // The heading of an undone earlier run, questions, kept files, files in use, refusals, company
    // reports and failures only report.
    default: return false;
  }
}

QString ActionKindName(WorkstationAction::Kind kind) {
  using Kind = WorkstationAction::Kind;
  switch (kind) {
    case Kind::ReplaceFile: return QStringLiteral("replace");
    case Kind::CopyFile: return QStringLiteral("copy");
    case Kind::CreateFile: return QStringLiteral("create");
    case Kind::CreateFolder: return QStringLiteral("create-folder");
    case Kind::SetValue: return QStringLiteral("set-value");
    case Kind::DeleteKey: return QStringLiteral("delete-key");
    case Kind::AddList: return QStringLiteral("add-list");
    case Kind::UpdateList: return QStringLiteral("update-list");
    case Kind::UndoEarlierRun: return QStringLiteral("undo-earlier-run");
    case Kind::RestoreFile: return QStringLiteral("restore-file");
    case Kind::RemoveFile: return QStringLiteral("remove-file");
    case Kind::RemoveFolder: return QStringLiteral("remove-folder");
    case Kind::RestoreValue: return QStringLiteral("restore-value");
    case Kind::RestoreKey: return QStringLiteral("restore-key");
    case Kind::Question: return QStringLiteral("question");
    case Kind::KeepFile: return QStringLiteral("keep");
    case Kind::FileInUse: return QStringLiteral("in-use");
    case Kind::Refused: return QStringLiteral("refused");
    case Kind::CompanyReached: return QStringLiteral("company-reached");
    case Kind::CompanyUnreachable: return QStringLiteral("company-unreachable");
    case Kind::Failure: return QStringLiteral("failure");
  }
  // Reached only for a value outside the enumeration.
  return {};
}

QString JournalFolder() { return QStringLiteral("C:\\ProgramData\\Kelvaro\\"); }
QString JournalPath() { return JournalFolder() + QStringLiteral("journal.txt"); }

WorkstationChanges& Changes() { return *gDoor; }

WorkstationChanges* SetChanges(WorkstationChanges* door) {
  // The direct door is reported as nullptr, so handing that result back, as ScopedChanges does,
  // restores the direct door.
  WorkstationChanges* previous = gDoor == &gDirect ? nullptr : gDoor;
  gDoor = door ? door : &gDirect;
  return previous;
}

}  // namespace kelvaro
