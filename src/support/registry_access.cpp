/*
 * Reads and writes registry values through the platform layer. Readers ask the installation view
 * first and touch the registry only when it gives no answer. Writers pass every status through
 * Note, which keeps the last failure in one shared string that LastRegistryWriteFailure returns.
 * When Wine refuses a write, its reason is preferred over the system text.
 */
#include "support/registry_access.h"

#include "platform/registry.h"
#include "support/errors.h"
#include "support/installation_view.h"
#include "support/system_errors.h"
#include "support/text.h"
#include "support/user_seam.h"

namespace kelvaro {
namespace {

// Any number other than kHkeyLocalMachine maps to the current user, so an unexpected root such as
// 7 reads HKEY_CURRENT_USER.
platform::RegistryRoot RootOf(int root) {
  return root == kHkeyLocalMachine ? platform::RegistryRoot::LocalMachine : platform::RegistryRoot::CurrentUser;
}

uint32_t OpenKey(int root, const QString& key, uint32_t access, bool create, platform::RegistryKey* out) {
  return create ? platform::RegCreateKey(RootOf(root), toW(key), access, out)
                : platform::RegOpenKey(RootOf(root), toW(key), access, out);
}

// Reads a value as text the way the registry class of the products does: a
// string type gives its text, a DWORD its decimal form; any other type is an
// error naming the value.
QString ReadAsString(const platform::RegistryValue& value, const QString& name) {
  switch (value.type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
      return toQ(platform::RegistryDataString(value.data));
    case platform::kRegDword:
      // The cast keeps the sign, so a stored 0xFFFFFFFF reads as "-1".
      return QString::number(int32_t(platform::RegistryDataDword(value.data)));
    default:
      throw Error(QStringLiteral("Type de données incorrect pour '%1'").arg(name));
  }
}

bool IsWineRefusal() { return !platform::RegistryRefusalReason().empty(); }

// A value the system would not set; a running Wine that could not take it
// is named instead, since the user can do something about that.
QString SetFailureMessage(const QString& name) {
  if (IsWineRefusal()) return toQ(platform::RegistryRefusalReason());
  return QStringLiteral("Echec à la définition des données pour '%1'").arg(name);
}

// Shared by Note and LastRegistryWriteFailure: it holds the outcome of the latest write that went
// through Note, and is cleared on success.
QString& LastFailure() {
  static QString failure;
  return failure;
}

// Remembers the outcome of a write; true when it went through.
bool Note(uint32_t status) {
  if (status == platform::kErrorSuccess) {
    LastFailure().clear();
    return true;
  }
  const QString refusal = toQ(platform::RegistryRefusalReason());
  // The refusal reason, when there is one, takes precedence over the system's text for the status.
  LastFailure() = !refusal.isEmpty() ? refusal : SystemErrorText(status).trimmed();
  return false;
}

}  // namespace

QString LastRegistryWriteFailure() { return LastFailure(); }

void ShowRegistryWaits() {
  // The observer is called with true when a wait begins and with false when it ends, so each begun
  // wait cursor is ended.
  platform::SetRegistryWaitObserver([](bool waiting) {
    if (!waiting) {
      EndWaitCursor();
      return;
    }
    BeginWaitCursor();
    User().ShowWaitNotice(
        QStringLiteral("Wine est en cours d'exécution dans ce préfixe : attente de son arrêt avant d'écrire dans le "
                       "registre…"));
  });
}

RegistryData ReadRegistryValue(int root, const QString& key, const QString& name, int64_t access,
                               const QString& defaultValue, bool createKey) {
  RegistryData result;
  // Only kRegistryFullAccess is translated; any other value is passed through as the mask, cut to
  // 32 bits.
  const uint32_t mask = access == kRegistryFullAccess ? platform::kKeyAllAccess : uint32_t(access);
  platform::RegistryKey handle;
  platform::RegistryValue value;
  // Three cases: no answer from the view means reading the registry; an answer holding nothing
  // means the undo removes the value, which falls to the default without reading the registry;
  // otherwise the viewed value is used.
  const auto viewed = ViewedValue(root, key, name);
  if (viewed && *viewed) value = **viewed;
  if ((viewed && *viewed) ||
      (!viewed && OpenKey(root, key, mask, createKey, &handle) == platform::kErrorSuccess &&
       platform::RegQueryValue(handle, toW(name), &value) == platform::kErrorSuccess)) {
    // Any other type goes through ReadAsString, which throws for types that are neither strings
    // nor DWORDs.
    if (value.type == platform::kRegDword) {
      result.integer = int32_t(platform::RegistryDataDword(value.data));
    } else {
      result.isInteger = false;
      result.text = ReadAsString(value, name);
    }
    return result;
  }
  if (!defaultValue.isEmpty()) {
    result.isInteger = false;
    result.text = defaultValue;
  }
  return result;
}

bool WriteRegistryValue(int root, const QString& key, const QString& name, const QString& value,
                        RegistryKind kind, bool createKey) {
  // An empty key returns false without calling Note, so the last failure still holds the text of
  // an earlier write.
  if (key.isEmpty()) return false;
  platform::RegistryKey handle;
  // A failed open returns false with its reason noted; a failed set below throws instead.
  if (!Note(OpenKey(root, key, platform::kKeyAllAccess, createKey, &handle))) return false;
  uint32_t status;
  if (kind == RegistryKind::Integer) {
    bool ok = false;
    int32_t number = value.trimmed().toInt(&ok);
    // Text that is not a number writes 0: "abc" becomes 0, while " 12 " is trimmed to 12.
    if (!ok) number = 0;
    status = platform::RegSetValue(handle, toW(name), platform::kRegDword, platform::RegistryDwordData(uint32_t(number)));
  } else {
    status = platform::RegSetValue(handle, toW(name), platform::kRegSz, platform::RegistryStringData(toW(value)));
  }
  if (!Note(status)) throw Error(SetFailureMessage(name));
  return true;
}

QString ReadRegistryString(int root, const QString& key, const QString& name) {
  // The view's answer wins; a value the undo would remove reads as an empty string.
  if (const auto viewed = ViewedValue(root, key, name)) return *viewed ? ReadAsString(**viewed, name) : QString();
  platform::RegistryKey handle;
  const uint32_t status = OpenKey(root, key, platform::kKeyRead, false, &handle);
  // A missing key or path reads as empty; any other failure, such as denied access, throws.
  if (status == platform::kErrorFileNotFound || status == platform::kErrorPathNotFound) return {};
  if (status != platform::kErrorSuccess) {
    throw Error(QStringLiteral("Lecture d'une valeur de registre impossible : \r\nVeuillez contrôler vos droits d'accès."));
  }
  platform::RegistryValue value;
  if (platform::RegQueryValue(handle, toW(name), &value) != platform::kErrorSuccess) return {};
  return ReadAsString(value, name);
}

void WriteRegistryString(int root, const QString& key, const QString& name, const QString& value) {
  platform::RegistryKey handle;
  if (!Note(OpenKey(root, key, platform::kKeyAllAccess, true, &handle))) {
    // A Wine refusal is reported with its own reason; any other failure gets the generic access
    // message.
    throw Error(IsWineRefusal() ? LastFailure()
                                : QStringLiteral("Écriture d'une valeur de registre impossible : \r\nVeuillez "
                                                 "contrôler vos droits d'accès."));
  }
  if (!Note(platform::RegSetValue(handle, toW(name), platform::kRegSz, platform::RegistryStringData(toW(value))))) {
    throw Error(SetFailureMessage(name));
  }
}

}  // namespace kelvaro
