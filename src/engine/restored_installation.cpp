#include "engine/restored_installation.h"

#include "products/product_paths.h"

namespace kelvaro {
namespace {

QString KeyId(int root, const QString& key) {
  QString id = key.toUpper();
  while (id.endsWith(QLatin1Char('\\'))) id.chop(1);
  return QString::number(root) + QLatin1Char('\\') + id;
}

QString ValueId(int root, const QString& key, const QString& name) {
  return KeyId(root, key) + QLatin1Char('\n') + name.toUpper();
}

}  // namespace

RestoredInstallation::RestoredInstallation(const JournalContents& journal) {
  // The undo runs the last record first, so the first record of a thing
  // says what it comes back as: the later ones are inserted only when no
  // earlier one is there.
  for (const JournalRecord& r : journal.records) {
    switch (r.kind) {
      case JournalRecord::Replace:
        // Until its kept name is made, the file is still the old one.
        if (!files_.contains(r.path.toUpper()))
          files_.insert(r.path.toUpper(), FileExists(KeptPathOf(r.path)) ? KeptPathOf(r.path) : r.path);
        break;
      case JournalRecord::Create:
        if (!files_.contains(r.path.toUpper())) files_.insert(r.path.toUpper(), QString());
        break;
      case JournalRecord::MakeFolder:
        removedFolders_.append(FolderKey(r.path));
        break;
      case JournalRecord::Value:
        AddValue(r);
        break;
      case JournalRecord::Tree:
        AddTree(r);
        break;
      case JournalRecord::Begin:
      case JournalRecord::About:
      case JournalRecord::Written:
      case JournalRecord::Keep:
      case JournalRecord::Damaged:
        break;
    }
  }
}

void RestoredInstallation::AddValue(const JournalRecord& r) {
  const QString id = ValueId(r.root, r.key, r.name);
  if (values_.contains(id)) return;
  if (r.existed) values_.insert(id, platform::RegistryValue{r.type, r.data});
  else values_.insert(id, std::nullopt);
  // The levels the write made go again with it.
  if (!r.existed && !r.createdKey.isEmpty() && !keys_.contains(KeyId(r.root, r.createdKey)))
    keys_.insert(KeyId(r.root, r.createdKey), false);
}

void RestoredInstallation::AddTree(const JournalRecord& r) {
  for (const RegistryTreeEntry& e : r.tree) {
    const QString key = e.key.isEmpty() ? r.key : r.key + QLatin1Char('\\') + e.key;
    keys_.insert(KeyId(r.root, key), true);
    if (e.hasValue && !values_.contains(ValueId(r.root, key, e.name)))
      values_.insert(ValueId(r.root, key, e.name), platform::RegistryValue{e.type, e.data});
  }
  keys_.insert(KeyId(r.root, r.key), true);
}

QString RestoredInstallation::FileToRead(const QString& path) const {
  if (FolderRemoved(ExtractFilePath(path))) return {};
  return files_.value(path.toUpper(), path);
}

bool RestoredInstallation::FolderRemoved(const QString& folder) const {
  const QString id = FolderKey(folder);
  for (const QString& removed : removedFolders_) {
    if (id.startsWith(removed)) return true;
  }
  return false;
}

std::optional<std::optional<platform::RegistryValue>> RestoredInstallation::Value(int root, const QString& key,
                                                                                 const QString& name) const {
  const auto found = values_.find(ValueId(root, key, name));
  if (found != values_.end()) return *found;
  // A value under a key the undo removes is gone with it.
  for (auto k = keys_.begin(); k != keys_.end(); ++k) {
    if (!k.value() && (KeyId(root, key) + QLatin1Char('\\')).startsWith(k.key() + QLatin1Char('\\')))
      return std::optional<platform::RegistryValue>{};
  }
  return std::nullopt;
}

std::optional<bool> RestoredInstallation::KeyPresent(int root, const QString& key) const {
  const auto found = keys_.find(KeyId(root, key));
  if (found == keys_.end()) return std::nullopt;
  return *found;
}

}  // namespace kelvaro
