// What a dry run reads instead of the installation on disk when an
// interrupted run left it half changed: the run would first undo that, so
// its plan must see the installation as the undo leaves it, and the undo
// cannot be made by a dry run.
//
// The view is in place only while a plan runs its routine; everything that
// reads the installation for a routine (files and their versions, folders,
// files in use, registry values and keys) asks it first. Without a view
// every answer is "as on disk", at the cost of one pointer test.
//
// What this promises when things go wrong: nothing here reads or writes the
// disk; a view only names other things to read.
#pragma once

#include <QString>
#include <optional>

#include "platform/registry.h"

namespace kelvaro {

class InstallationView {
 public:
  virtual ~InstallationView() = default;

  // The Windows path to read for the file path: path itself when the undo
  // leaves it as it is, the file that holds what the undo would put back,
  // or an empty string when the undo would remove it.
  virtual QString FileToRead(const QString& path) const = 0;
  // Whether the undo would remove folder.
  virtual bool FolderRemoved(const QString& folder) const = 0;
  // A registry value the undo would set back: nothing when it leaves the
  // value as it is; else the value it would have, nullopt when none.
  virtual std::optional<std::optional<platform::RegistryValue>> Value(int root, const QString& key,
                                                                      const QString& name) const = 0;
  // Whether key would be there after the undo: nothing when the undo does
  // not touch it.
  virtual std::optional<bool> KeyPresent(int root, const QString& key) const = 0;
};

// The view in place for as long as this object lives.
class ScopedInstallationView {
 public:
  explicit ScopedInstallationView(const InstallationView* view);
  ~ScopedInstallationView();
  ScopedInstallationView(const ScopedInstallationView&) = delete;
  ScopedInstallationView& operator=(const ScopedInstallationView&) = delete;

 private:
  const InstallationView* previous_;
};

// The file to read for path (path itself without a view); empty when the
// view has it removed.
QString ViewedFile(const QString& path);
// Whether the view has folder removed (false without a view).
bool ViewedFolderRemoved(const QString& folder);
// The registry value the view gives for (root, key, name), when it gives
// one (root: 0 HKEY_CURRENT_USER, 1 HKEY_LOCAL_MACHINE).
std::optional<std::optional<platform::RegistryValue>> ViewedValue(int root, const QString& key, const QString& name);
std::optional<bool> ViewedKeyPresent(int root, const QString& key);

}  // namespace kelvaro
