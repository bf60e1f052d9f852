/*
 * Builds the WorkstationAction records that both the run's doors and a plan list. What is there
 * before a change is read through the installation view where one answers, else from the live file
 * or registry. FileVersionText and RegistryValueText supply the before and after texts; the other
 * builders fill kind, target and detail.
 */
#include "engine/workstation_actions.h"

#include "engine/windows_installer.h"
#include "platform/registry.h"
#include "support/installation_view.h"
#include "support/system_errors.h"
#include "support/text.h"

namespace kelvaro {
QString FileVersionText(const QString& file) {
  // Built once and shared by every call; GetFileVersion does not use the tools path, so an empty
  // one serves.
  static const TWindowsInstaller installer{QString()};
  uint16_t v[4] = {0, 0, 0, 0};
  // An empty name, or a file without a version block, gives an empty text, which FileWriteAction
  // reads as "no version".
  if (file.isEmpty() || !installer.GetFileVersion(file, v[0], v[1], v[2], v[3])) return {};
  return QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

WorkstationAction FileWriteAction(const QString& target, const QString& source, bool exists, const QString& installed) {
  using Kind = WorkstationAction::Kind;
  WorkstationAction action;
  action.target = target;
  action.after = FileVersionText(source);
  if (!exists) {
    action.kind = Kind::CreateFile;
    return action;
  }
  action.before = FileVersionText(installed);
  action.kind = !action.before.isEmpty() && !action.after.isEmpty() ? Kind::ReplaceFile : Kind::CopyFile;
  return action;
}

WorkstationAction FolderAction(const QString& folder) {
  WorkstationAction action;
  action.kind = WorkstationAction::Kind::CreateFolder;
  action.target = folder;
  return action;
}

platform::RegistryRoot RegistryRootOf(int root) {
  // Any number other than 1 names HKEY_CURRENT_USER.
  return root == 1 ? platform::RegistryRoot::LocalMachine : platform::RegistryRoot::CurrentUser;
}

QString RegistryKeyPath(int root, const QString& key) {
  return (root == 1 ? QStringLiteral("HKEY_LOCAL_MACHINE\\") : QStringLiteral("HKEY_CURRENT_USER\\")) + key;
}

QString RegistryValuePath(int root, const QString& key, const QString& name) {
  return RegistryKeyPath(root, key) + QLatin1Char('\\') + name;
}

std::optional<QString> RegistryValueText(int root, const QString& key, const QString& name) {
  // The outer optional says whether the view answers for this value, the inner one whether the
  // value is set there. A value the view leaves unset is not read from the live registry.
  if (const auto viewed = ViewedValue(root, key, name)) {
    if (!*viewed) return std::nullopt;
    return RegistryDataText(**viewed);
  }
  platform::RegistryKey opened;
  platform::RegistryValue value;
  // A key or value that cannot be opened or read counts as not set.
  if (platform::RegOpenKey(RegistryRootOf(root), toW(key), platform::kKeyRead, &opened) != platform::kErrorSuccess ||
      platform::RegQueryValue(opened, toW(name), &value) != platform::kErrorSuccess) {
    return std::nullopt;
  }
  return RegistryDataText(value);
}

QString RegistryDataText(const platform::RegistryValue& value) {
  // A DWORD reads as its decimal number; every other type is read as a string.
  if (value.type == platform::kRegDword) return QString::number(platform::RegistryDataDword(value.data));
  return toQ(platform::RegistryDataString(value.data));
}

WorkstationAction ValueAction(int root, const QString& key, const QString& name, const std::optional<QString>& old,
                              const QString& data) {
  WorkstationAction action;
  action.kind = WorkstationAction::Kind::SetValue;
  action.target = RegistryValuePath(root, key, name);
  // A value that is not set is a null text, apart from an empty one.
  action.before = old ? (old->isNull() ? QStringLiteral("") : *old) : QString();
  // No data (a null text): the value is removed.
  action.after = data;
  return action;
}

WorkstationAction KeyDeletionAction(int root, const QString& key) {
  WorkstationAction action;
  action.kind = WorkstationAction::Kind::DeleteKey;
  action.target = RegistryKeyPath(root, key);
  return action;
}

WorkstationAction InUseAction(const QString& target, uint32_t error) {
  WorkstationAction action;
  action.kind = WorkstationAction::Kind::FileInUse;
  action.target = target;
  // simplified() folds the system's message onto one line for the report.
  action.detail = SystemErrorText(error).simplified();
  return action;
}

WorkstationAction FailureAction(const QString& target, const QString& text) {
  WorkstationAction action;
  action.kind = WorkstationAction::Kind::Failure;
  action.target = target;
  action.detail = text;
  return action;
}

WorkstationAction ListAction(const QString& company, const QString& key, const PrintListStore& store) {
  WorkstationAction action;
  action.kind = store.added ? WorkstationAction::Kind::AddList : WorkstationAction::Kind::UpdateList;
  action.company = company;
  action.target = key;
  action.after = store.title;
  // A newly added list never counts as keeping the same text.
  action.sameText = !store.added && store.sameText;
  return action;
}

}  // namespace kelvaro
