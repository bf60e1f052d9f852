#include "engine/workstation_unit.h"

#include <future>

#include "engine/file_digest.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "products/product_paths.h"
#include "support/system_errors.h"
#include "support/text.h"

namespace kelvaro {
namespace {

// Every value of key and of its subkeys, the key's own first; false when
// the key is not there.
bool ReadKeyTree(int root, const QString& key, const QString& relative, std::vector<RegistryTreeEntry>* tree) {
  const QString path = relative.isEmpty() ? key : key + QStringLiteral("\\") + relative;
  platform::RegistryKey opened;
  if (platform::RegOpenKey(RegistryRootOf(root), toW(path), platform::kKeyRead, &opened) != platform::kErrorSuccess) return false;
  std::vector<platform::String> names;
  platform::RegEnumValueNames(opened, &names);
  RegistryTreeEntry bare;
  bare.key = relative;
  tree->push_back(bare);
  for (const platform::String& name : names) {
    platform::RegistryValue value;
    if (platform::RegQueryValue(opened, name, &value) != platform::kErrorSuccess) continue;
    RegistryTreeEntry entry;
    entry.key = relative;
    entry.hasValue = true;
    entry.name = toQ(name);
    entry.type = value.type;
    entry.data = value.data;
    tree->push_back(entry);
  }
  platform::String child;
  std::vector<QString> children;
  for (uint32_t i = 0; platform::RegEnumKey(opened, i, &child) == platform::kErrorSuccess; ++i) children.push_back(toQ(child));
  for (const QString& c : children) ReadKeyTree(root, key, relative.isEmpty() ? c : relative + QStringLiteral("\\") + c, tree);
  return true;
}

// The outermost level of key that does not exist yet, which a write of one
// of its values makes, the maker's key at most; empty when key is there.
QString OutermostMissingKey(int root, const QString& key) {
  static const qsizetype kMakerKeyLength = QStringLiteral("SOFTWARE\\KELVARO S.A.").size();
  QString missing;
  for (QString level = key; level.size() >= kMakerKeyLength;
       level = level.left(std::max<qsizetype>(level.lastIndexOf(QLatin1Char('\\')), 0))) {
    platform::RegistryKey opened;
    if (platform::RegOpenKey(RegistryRootOf(root), toW(level), platform::kKeyRead, &opened) == platform::kErrorSuccess) break;
    missing = level;
  }
  return missing;
}

}  // namespace

bool WorkstationUnit::Closed() {
  if (!closed_) return false;
  platform::SetLastError(platform::kErrorInvalidFunction);
  return true;
}

bool WorkstationUnit::Record(const JournalRecord& record) {
  if (!begun_) {
    JournalRecord begin;
    begin.kind = JournalRecord::Begin;
    std::vector<JournalRecord> first{begin};
    if (about_) first.push_back(*about_);
    if (!AppendToJournal(first)) return false;
    begun_ = true;
  }
  return AppendToJournal(record);
}

void WorkstationUnit::SetAbout(const QString& update, const QString& product, bool rollback) {
  JournalRecord about;
  about.kind = JournalRecord::About;
  about.path = update;
  about.product = product;
  about.rollback = rollback;
  about_ = about;
}

// Every file written, as it was left, with its digest: the last record of
// a file written twice is its own.
std::vector<JournalRecord> WorkstationUnit::WrittenRecords() const {
  std::vector<JournalRecord> records;
  for (const auto& [path, digest] : written_) {
    JournalRecord r;
    r.kind = JournalRecord::Written;
    r.path = path;
    r.digest = digest;
    if (digest.size() != 32 || !platform::GetFileSignature(toW(path), &r.signature)) continue;
    records.push_back(r);
  }
  return records;
}

bool WorkstationUnit::Touched(const QString& id) const { return touched_.contains(id.toUpper()); }
void WorkstationUnit::Touch(const QString& id) { touched_.append(id.toUpper()); }

void WorkstationUnit::StepFailed(const QString& target) {
  const uint32_t error = platform::GetLastError();
  if (!failed_) failed_ = FailedStep{target, SystemErrorText(error).simplified(), false};
  platform::SetLastError(error);
}

void WorkstationUnit::Note(const WorkstationAction& action) {
  if (action.kind == WorkstationAction::Kind::Failure && failed_) failed_->reported = true;
  actions_.Add(action);
}

// Records target's change before it is made, keeping it under a second
// name when it exists: until the kept name is made, an undo finds nothing
// kept and the file is still the old one.
bool WorkstationUnit::RecordAndKeep(const QString& target, bool exists) {
  JournalRecord record;
  record.path = target;
  record.kind = exists ? JournalRecord::Replace : JournalRecord::Create;
  platform::KeptFile identity;
  if (exists && !platform::GetFileIdentity(toW(target), &identity)) return false;
  record.mode = identity.mode;
  record.device = identity.device;
  record.inode = identity.inode;
  if (!Record(record)) return false;
  folders_.append(AppendBackslashIfNotEmpty(ExtractFilePath(target)));
  Touch(target);
  platform::KeptFile kept;
  if (exists && !platform::KeepFile(toW(target), toW(KeptPathOf(target)), &kept)) return false;
  // Another file took its place since it was looked at: nothing may be
  // written over what was not recorded.
  if (exists && (kept.device != identity.device || kept.inode != identity.inode)) {
    platform::SetLastError(platform::kErrorSharingViolation);
    return false;
  }
  return true;
}

bool WorkstationUnit::WriteFile(const QString& target, const QString& source, const std::function<bool()>& write) {
  if (Closed()) return false;
  // The source's bytes are the ones written: their digest is worked out on
  // a thread of its own while the change is recorded and written, which
  // wait for the disk.
  std::future<QString> digest;
  if (about_ && !about_->rollback && !source.isEmpty()) {
    digest = std::async(std::launch::async, [host = platform::ToNativePath(toW(source))] { return HostFileDigest(host); });
  }
  const bool exists = platform::FileExists(toW(target));
  const WorkstationAction action = FileWriteAction(target, source, exists, target);
  // A folder where the file goes: the write fails without making anything,
  // so there is nothing to record.
  if (!Touched(target) && !platform::DirectoryExists(toW(target)) && !RecordAndKeep(target, exists))
    return StepFailed(target), false;
  if (!write()) {
    NoteFileInUse(target);
    return StepFailed(target), false;
  }
  if (digest.valid()) written_.emplace_back(target, digest.get());
  actions_.Add(action);
  return true;
}

bool WorkstationUnit::RemoveFile(const QString& target, const std::function<bool()>& remove) {
  if (Closed()) return false;
  if (!platform::FileExists(toW(target))) return true;
  if (!Touched(target) && !RecordAndKeep(target, true)) return StepFailed(target), false;
  // Durable before the call returns, as every change of the unit.
  if (!remove() || !platform::FlushFolder(toW(ExtractFilePath(target)))) return StepFailed(target), false;
  WorkstationAction action;
  action.kind = WorkstationAction::Kind::RemoveFile;
  action.target = target;
  actions_.Add(action);
  return true;
}

// A write refused because another program holds the file open: said among
// the actions, as a plan says it.
void WorkstationUnit::NoteFileInUse(const QString& target) {
  const uint32_t error = platform::GetLastError();
  if (error != platform::kErrorSharingViolation) return;
  actions_.Add(InUseAction(target, error));
  platform::SetLastError(error);
}

// Each missing level of folder, the outermost first, recorded before it is
// made, so that undoing removes exactly the folders this unit made.
bool WorkstationUnit::RecordCreatedFolders(const QString& folder) {
  const QString path = AppendBackslashIfNotEmpty(folder);
  QStringList missing;
  for (QString level = path; level.size() > 3 && !platform::DirectoryExists(toW(level));
       level = ExtractFilePath(level.left(level.size() - 1))) {
    missing.prepend(level);
  }
  for (const QString& level : missing) {
    const QString bare = level.left(level.size() - 1);
    JournalRecord record;
    record.kind = JournalRecord::MakeFolder;
    record.path = bare;
    if (!Record(record)) return false;
    folders_.append(ExtractFilePath(bare));
    folders_.append(level);
    // Durable in its parent before anything is written in it: once "keep"
    // stands, a power cut must not take the folder and what it holds.
    if (!platform::CreateDirectoryTreeDurably(toW(bare))) return false;
  }
  return true;
}

bool WorkstationUnit::CreateFolder(const QString& folder) {
  if (platform::DirectoryExists(toW(folder))) return true;
  if (Closed()) return false;
  if (!RecordCreatedFolders(folder)) return StepFailed(folder), false;
  actions_.Add(FolderAction(folder));
  return true;
}

bool WorkstationUnit::SetRegistryValue(int root, const QString& key, const QString& name, const QString& data,
                                       const std::function<bool()>& write) {
  if (Closed()) return false;
  const WorkstationAction action = ValueAction(root, key, name, RegistryValueText(root, key, name), data);
  const QString id = QString::number(root) + QStringLiteral("|") + key + QStringLiteral("|") + name;
  if (!Touched(id)) {
    JournalRecord record;
    record.kind = JournalRecord::Value;
    record.root = root;
    record.key = key;
    record.name = name;
    platform::RegistryKey opened;
    platform::RegistryValue old;
    record.existed = platform::RegOpenKey(RegistryRootOf(root), toW(key), platform::kKeyRead, &opened) ==
                         platform::kErrorSuccess &&
                     platform::RegQueryValue(opened, toW(name), &old) == platform::kErrorSuccess;
    record.type = old.type;
    record.data = old.data;
    record.createdKey = OutermostMissingKey(root, key);
    if (!Record(record)) return false;
    Touch(id);
  }
  if (!write()) return false;
  actions_.Add(action);
  return true;
}

bool WorkstationUnit::DeleteRegistryKey(int root, const QString& key, const std::function<bool()>& remove) {
  if (Closed()) return false;
  JournalRecord record;
  record.kind = JournalRecord::Tree;
  record.root = root;
  record.key = key;
  if (!ReadKeyTree(root, key, QString(), &record.tree)) return true;
  if (!Record(record)) return false;
  const bool removed = remove();
  actions_.Add(KeyDeletionAction(root, key));
  return removed;
}

PrintListStore WorkstationUnit::StorePrintList(const QString& company, const QString& key,
                                               const std::function<PrintListStore()>&,
                                               const std::function<PrintListStore()>& store) {
  const PrintListStore done = store();
  actions_.Add(ListAction(company, key, done));
  return done;
}

bool WorkstationUnit::KeepChanges() {
  if (closed_) return !failed_;
  if (failed_) return false;
  closed_ = true;
  if (!begun_) return true;
  JournalRecord keep;
  keep.kind = JournalRecord::Keep;
  std::vector<JournalRecord> closing = WrittenRecords();
  closing.push_back(keep);
  if (!AppendToJournal(closing)) {
    closed_ = false;
    StepFailed(JournalPath());
    return false;
  }
  // The changes stand now. Kept files that cannot be removed are spare
  // names the next keep of that file replaces, and a journal that cannot
  // go is finished by the next start: neither undoes anything.
  PlayJournal(folders_, PlayMode::UnitKept);
  return true;
}

RestoreOutcome WorkstationUnit::Undo() {
  if (!begun_ || closed_) return {};
  closed_ = true;
  return PlayJournal(folders_, PlayMode::UnitFailed);
}

RestoreOutcome RestoreUnfinishedUnit() { return PlayJournal(); }

int UnfinishedChanges() {
  const JournalContents journal = ReadJournalFile();
  if (journal.state == JournalState::Damaged) return std::max(journal.changes, 1);
  return journal.changes;
}

}  // namespace kelvaro
