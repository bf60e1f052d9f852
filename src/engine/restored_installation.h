// The installation as the undo of an interrupted run would leave it, read
// from the run's journal without undoing anything: what a dry run plans
// on (installation_view.h). A file the run replaced reads as its kept
// file, one it created or one in a folder it created as absent; a value
// it set reads as the data it had, a key it deleted as present.
//
// What this promises when things go wrong: it only answers questions; a
// record it cannot make sense of (damaged) is left out, and the plan that
// meets one says the run would stop before its routine anyway.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include "engine/change_journal.h"
#include "support/installation_view.h"

namespace kelvaro {

class RestoredInstallation final : public InstallationView {
 public:
  explicit RestoredInstallation(const JournalContents& journal);

  QString FileToRead(const QString& path) const override;
  bool FolderRemoved(const QString& folder) const override;
  std::optional<std::optional<platform::RegistryValue>> Value(int root, const QString& key,
                                                              const QString& name) const override;
  std::optional<bool> KeyPresent(int root, const QString& key) const override;

 private:
  void AddValue(const JournalRecord& r);
  void AddTree(const JournalRecord& r);

  QHash<QString, QString> files_;  // upper-case path -> what to read, empty when removed
  QStringList removedFolders_;     // upper case, with a final backslash
  QHash<QString, std::optional<platform::RegistryValue>> values_;  // ValueId -> data, nullopt when removed
  QHash<QString, bool> keys_;                                      // KeyId -> present
};

}  // namespace kelvaro
