/*
 * Lists what a routine would change without changing anything. Each door of WorkstationPlan adds
 * the action the run would take and records its effect, so later calls see the workstation as the
 * earlier planned steps would leave it. Written files (upper-cased target mapped to source),
 * planned folders, removed files, set values, deleted keys and stored lists are each kept under
 * case-insensitive keys. failed_ keeps only the first failed file step. Apart from WriteFile's
 * failures, every door reports success, as the run would.
 */
#include "engine/workstation_plan.h"

#include "engine/file_in_use.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "support/installation_view.h"
#include "support/system_errors.h"
#include "products/product_paths.h"
#include "support/text.h"

namespace kelvaro {
bool WorkstationPlan::FolderExists(const QString& folder) const {
  if (DirectoryExists(folder)) return true;
  // A planned folder brings every missing parent with it.
  const QString key = FolderKey(folder);
  for (const QString& planned : folders_) {
    if (planned.startsWith(key)) return true;
  }
  return false;
}

bool WorkstationPlan::WriteFile(const QString& target, const QString& source, const std::function<bool()>&) {
  const auto earlier = written_.find(target.toUpper());
  const bool planned = earlier != written_.end();
  // Only the first failure is kept, marked as not yet reported. The last error is set so the
  // routine reads the same code a real copy would leave.
  const auto fail = [&](uint32_t error) {
    if (!failed_) failed_ = FailedStep{target, SystemErrorText(error).simplified(), false};
    platform::SetLastError(error);
    return false;
  };
  // A carried file that is not there fails the copy before anything else.
  if (source.isEmpty() || !platform::FileExists(toW(source))) return fail(platform::kErrorFileNotFound);
  // The target's folder must exist now or be planned; otherwise the copy fails as a missing path.
  if (!FolderExists(ExtractFilePath(target))) return fail(platform::kErrorPathNotFound);
  const bool exists = planned || FileExists(target);
  // The run's copy refuses a file another program holds open; the routine
  // then stops, and so does its plan.
  if (exists && !planned) {
    // Only a file already on disk can be held open; one that exists only through an earlier
    // planned write is not checked.
    if (const int code = FileInUseError(target); code == int(platform::kErrorSharingViolation)) {
      actions_.Add(InUseAction(target, uint32_t(code)));
      return fail(uint32_t(code));
    }
  }
  // For a file written earlier in the plan, its version before this write is that of the earlier
  // source.
  actions_.Add(FileWriteAction(target, source, exists, planned ? earlier->second : target));
  written_[target.toUpper()] = source;
  return true;
}

bool WorkstationPlan::CreateFolder(const QString& folder) {
  if (FolderExists(folder)) return true;
  actions_.Add(FolderAction(folder));
  folders_.append(FolderKey(folder));
  return true;
}

bool WorkstationPlan::RemoveFile(const QString& target, const std::function<bool()>&) {
  const bool planned = written_.count(target.toUpper()) > 0;
  if ((!planned && !FileExists(target)) || removed_.contains(target.toUpper())) return true;
  WorkstationAction action;
  action.kind = WorkstationAction::Kind::RemoveFile;
  action.target = target;
  actions_.Add(action);
  // Removing drops the planned write, so a later write no longer takes its version from the
  // earlier source.
  written_.erase(target.toUpper());
  removed_.append(target.toUpper());
  return true;
}

bool WorkstationPlan::SetRegistryValue(int root, const QString& key, const QString& name, const QString& data,
                                       const std::function<bool()>&) {
  const QString id = RegistryValuePath(root, key, name).toUpper();
  const auto earlier = values_.find(id);
  // A value set earlier in the plan is the before of the next set; otherwise the value is read
  // through the view or the registry.
  const std::optional<QString> old = earlier != values_.end() ? earlier->second : RegistryValueText(root, key, name);
  actions_.Add(ValueAction(root, key, name, old, data));
  values_[id] = data;
  return true;
}

bool WorkstationPlan::DeleteRegistryKey(int root, const QString& key, const std::function<bool()>&) {
  platform::RegistryKey opened;
  const std::optional<bool> viewed = ViewedKeyPresent(root, key);
  const bool present = viewed ? *viewed
                              : platform::RegOpenKey(RegistryRootOf(root), toW(key), platform::kKeyRead, &opened) ==
                                    platform::kErrorSuccess;
  if (present && !deletedKeys_.contains(key.toUpper())) {
    actions_.Add(KeyDeletionAction(root, key));
    deletedKeys_.append(key.toUpper());
  }
  return true;
}

void WorkstationPlan::Note(const WorkstationAction& action) {
  // A Failure note that follows the failed step marks that the routine reported it.
  if (action.kind == WorkstationAction::Kind::Failure && failed_) failed_->reported = true;
  actions_.Add(action);
}

PrintListStore WorkstationPlan::StorePrintList(const QString& company, const QString& key,
                                               const std::function<PrintListStore()>& inspect,
                                               const std::function<PrintListStore()>&) {
  // Only inspect runs; the store itself is never called in a plan.
  PrintListStore would = inspect();
  // A list planned already is stored by then: a second store updates it.
  const auto id = std::make_pair(company.toUpper(), key.toUpper());
  if (const auto earlier = lists_.find(id); earlier != lists_.end()) {
    // Example: when the same company and key are stored twice, the second store is listed as an
    // update, with sameText true when its text equals the first's.
    would.added = false;
    would.sameText = earlier->second == would.text;
  }
  lists_[id] = would.text;
  actions_.Add(ListAction(company, key, would));
  return would;
}

}  // namespace kelvaro
