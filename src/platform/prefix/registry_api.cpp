// The Reg* functions over the prefix's registry files. Each call takes the
// registry mutex, asks the file's store for the current document and works
// on it; writes go through RegistryStore::Write.
#include <algorithm>

#include "platform/prefix/host_text.h"
#include "platform/prefix/prefix.h"
#include "platform/prefix/registry_store.h"
#include "platform/prefix/registry_wineserver.h"
#include "platform/registry.h"

namespace platform {

using prefix::RegistryChange;
using prefix::RegistryDocument;
using prefix::RegistryStore;

// An open key's state: the store it reads, its path as the document spells it, the access granted
// at open, its cached place in the document, and the subkey names RegEnumKey walks.
struct RegistryKey::Impl {
  std::shared_ptr<RegistryStore> store;
  String path;
  uint32_t access = 0;
  // Where the key sits in the store's document, valid for one generation.
  uint64_t generation = 0;
  // kNoKey after a lookup means the path was gone at that generation; Locate then answers
  // kErrorKeyDeleted without looking again until the generation moves.
  uint32_t id = RegistryDocument::kNoKey;
  // The generation subkeyNames was taken at; RegEnumKey takes the names again when this differs
  // from generation.
  uint64_t namesGeneration = 0;
  std::vector<String> subkeyNames;
};

RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A key is open exactly while it holds an Impl; Close drops it, and with it this key's share of
// the store.
bool RegistryKey::isOpen() const { return impl_ != nullptr; }
void RegistryKey::Close() { impl_.reset(); }

namespace {

// An open asking any of these bits must pass the store's CheckWritable, so a key that cannot be
// changed is refused at the open rather than at its first write.
constexpr uint32_t kWriteAccess = kKeySetValue | kKeyCreateSubKey | 0x0020 /* KEY_CREATE_LINK */ |
                                  0x10000 /* DELETE */ | 0x40000 /* WRITE_DAC */ | 0x80000 /* WRITE_OWNER */;

// The store's error text from the last kErrorRegistryCorrupt, one for the process, read by
// RegistryFileError under the registry mutex.
std::string& LastFileError() {
  static std::string error;
  return error;
}

// Wine's server reads a key path component by component and skips repeated
// backslashes; only a leading one is refused (STATUS_OBJECT_PATH_INVALID).
uint32_t TidyPath(const String& subKey, String* path) {
  // Doubled and trailing backslashes are dropped: "A\\\\B\\" becomes "A\\B". An empty subKey stays
  // empty and names the file's root key. kErrorSuccess is zero, so callers test the result
  // directly.
  if (!subKey.empty() && subKey[0] == u'\\') return kErrorBadPathname;
  path->clear();
  path->reserve(subKey.size());
  for (char16_t c : subKey) {
    if (c == u'\\' && (path->empty() || path->back() == u'\\')) continue;
    path->push_back(c);
  }
  if (!path->empty() && path->back() == u'\\') path->pop_back();
  return kErrorSuccess;
}

// Why the last write was refused by a running Wine; each open and create clears it, and Written
// sets it.
std::string& LastRefusal() {
  static std::string refusal;
  return refusal;
}

uint32_t Fail(RegistryStore& store, uint32_t code) {
  // Only a corrupt file has a message worth keeping; every code passes through unchanged.
  if (code == kErrorRegistryCorrupt) LastFileError() = store.error();
  return code;
}

// A write's outcome, remembering why a running Wine did not take it.
uint32_t Written(RegistryStore& store, uint32_t code) {
  // A success clears the refusal, so RegistryRefusalReason never reports a reason from an earlier
  // write.
  LastRefusal() = code == kErrorSuccess ? std::string() : store.refusal();
  return Fail(store, code);
}

// Runs a read of the store's document again, from the file as it is then,
// when another program shrank the file under what the read saw.
template <class Read>
uint32_t ReadWhole(RegistryStore& store, Read read) {
  // Torn marks the store Unread, so the next read reparses the file; the read runs at most three
  // times in all.
  uint32_t code = read();
  for (int again = 0; again < 2 && store.Torn(); ++again) code = read();
  return code;
}

// The document and the key's place in it, found again after the file
// changed, its lines checked then.
uint32_t Locate(RegistryKey::Impl& key, bool forceStat, RegistryDocument** document) {
  // The store bumps its generation on each reparse and on each change Wine takes, so an equal
  // generation means id still points at this key's path.
  uint32_t code = key.store->Current(forceStat, document);
  if (code != kErrorSuccess) return Fail(*key.store, code);
  if (key.generation == key.store->generation()) {  // the usual read: nothing to look up
    return key.id == RegistryDocument::kNoKey ? kErrorKeyDeleted : kErrorSuccess;
  }
  // The key is found again by path; a key another program removed gives kErrorKeyDeleted, and a
  // found key has its lines checked before use.
  return ReadWhole(*key.store, [&] {
    code = key.store->Current(false, document);
    if (code != kErrorSuccess) return Fail(*key.store, code);
    key.id = (*document)->Find(key.path);
    key.generation = key.store->generation();
    if (key.id == RegistryDocument::kNoKey) return uint32_t(kErrorKeyDeleted);
    return Fail(*key.store, key.store->CheckKey(**document, key.id));
  });
}

String Child(const String& parent, const String& name) {
  // An empty parent is the file's root and an empty name the parent itself: Child("", "A") is "A",
  // and Child("A", "B") is "A\\B".
  if (parent.empty()) return name;
  if (name.empty()) return parent;
  return parent + u'\\' + name;
}

uint32_t OpenExisting(const std::shared_ptr<RegistryStore>& store, RegistryDocument* document, const String& path,
                      uint32_t access, RegistryKey* key) {
  // A missing path is kErrorFileNotFound. A missing prefix folder, which CheckWritable reports as
  // kErrorPathNotFound, is reported the same way.
  const uint32_t id = document->Find(path);
  if (id == RegistryDocument::kNoKey) return kErrorFileNotFound;
  if (uint32_t code = store->CheckKey(*document, id)) return Fail(*store, code);
  if (access & kWriteAccess) {
    // A non-administrator asking write access to a key it may not change is
    // refused at the open already, as Windows does.
    uint32_t code = store->CheckWritable();
    if (code != kErrorSuccess) return code == kErrorPathNotFound ? kErrorFileNotFound : code;
  }
  auto impl = std::make_unique<RegistryKey::Impl>();
  impl->store = store;
  impl->path = document->Path(id);
  impl->access = access;
  impl->generation = store->generation();
  impl->id = id;
  *key = RegistryKey(std::move(impl));
  return kErrorSuccess;
}

}  // namespace

uint32_t RegOpenKey(RegistryRoot root, const String& subKey, uint32_t access, RegistryKey* key) {
  // The key is closed first, so any failure below leaves it closed.
  key->Close();
  String path;
  if (uint32_t code = TidyPath(subKey, &path)) return code;
  std::lock_guard lock(prefix::RegistryMutex());
  LastRefusal().clear();
  auto store = prefix::StoreFor(root == RegistryRoot::LocalMachine);
  return ReadWhole(*store, [&] {
    RegistryDocument* document = nullptr;
    // A forced stat makes an open see another program's changes at once, not after the stat
    // interval.
    if (uint32_t code = store->Current(true, &document)) return Fail(*store, code);
    return OpenExisting(store, document, path, access, key);
  });
}

uint32_t RegCreateKey(RegistryRoot root, const String& subKey, uint32_t access, RegistryKey* key) {
  key->Close();
  String path;
  if (uint32_t code = TidyPath(subKey, &path)) return code;
  std::lock_guard lock(prefix::RegistryMutex());
  LastRefusal().clear();
  auto store = prefix::StoreFor(root == RegistryRoot::LocalMachine);
  RegistryDocument* document = nullptr;
  if (uint32_t code = store->Current(true, &document)) {
    // Creating a key never creates the prefix it would live in.
    return Fail(*store, code == kErrorFileNotFound ? kErrorPathNotFound : code);
  }
  // Only a missing key is written; an existing one is simply opened, so creating twice opens the
  // same key.
  if (document->Find(path) == RegistryDocument::kNoKey) {
    uint32_t code = store->Write(
        [&](RegistryDocument& d) {
          d.Create(path);
          return uint32_t(kErrorSuccess);
        },
        {RegistryChange::CreateKey, false, path, {}, 0, {}});
    if (code != kErrorSuccess) return Written(*store, code);
    // The document is fetched again so that the new key is found, whether the file was rewritten
    // or Wine took the change.
    if (uint32_t again = store->Current(true, &document)) return Fail(*store, again);
  }
  return OpenExisting(store, document, path, access, key);
}

uint32_t RegQueryValue(const RegistryKey& key, const String& name, RegistryValue* value) {
  if (!key.isOpen()) return kErrorInvalidHandle;
  RegistryKey::Impl& impl = *key.impl();
  if (!(impl.access & kKeyQueryValue)) return kErrorAccessDenied;
  std::lock_guard lock(prefix::RegistryMutex());
  RegistryDocument* document = nullptr;
  // No forced stat: within the store's stat interval a query reads the cached document.
  if (uint32_t code = Locate(impl, false, &document)) return code;
  const prefix::RegistryEntry* entry = document->FindValue(impl.id, name);
  if (!entry) return kErrorFileNotFound;
  value->type = entry->type;
  value->data = entry->data;
  return kErrorSuccess;
}

namespace {

// Runs a change of the key's own document under the file lock.
// handed: the same change for Wine's registry tool, its key left empty for
// the key's own path.
uint32_t ChangeKey(const RegistryKey& key, uint32_t needed, RegistryChange handed,
                   const std::function<uint32_t(RegistryDocument&, uint32_t id)>& change) {
  // needed is an access mask that the key must hold in full; zero, as RegDeleteKey passes, needs
  // none.
  if (!key.isOpen()) return kErrorInvalidHandle;
  RegistryKey::Impl& impl = *key.impl();
  if ((impl.access & needed) != needed) return kErrorAccessDenied;
  std::lock_guard lock(prefix::RegistryMutex());
  if (handed.key.empty()) handed.key = impl.path;
  uint32_t code = impl.store->Write(
      [&](RegistryDocument& document) {
        // The key is looked up by path inside the change, because Write may reparse the file
        // before it runs it, which makes the cached id stale.
        const uint32_t id = document.Find(impl.path);
        if (id == RegistryDocument::kNoKey) return uint32_t(kErrorKeyDeleted);
        return change(document, id);
      },
      std::move(handed));
  return Written(*impl.store, code);
}

}  // namespace

uint32_t RegSetValue(const RegistryKey& key, const String& name, uint32_t type, const std::string& data) {
  return ChangeKey(key, kKeySetValue, {RegistryChange::SetValue, false, {}, name, type, data},
                   [&](RegistryDocument& document, uint32_t id) {
    document.SetValue(id, name, type, data);
    return uint32_t(kErrorSuccess);
  });
}

uint32_t RegDeleteValue(const RegistryKey& key, const String& name) {
  return ChangeKey(key, kKeySetValue, {RegistryChange::DeleteValue, false, {}, name, 0, {}},
                   [&](RegistryDocument& document, uint32_t id) {
    // A missing value is kErrorFileNotFound, which Write hands to a running Wine in case Wine
    // holds the value in memory only.
    return document.DeleteValue(id, name) ? uint32_t(kErrorSuccess) : uint32_t(kErrorFileNotFound);
  });
}

// Deletes a value by path with no open handle and so checks no access; a missing key also gives
// kErrorFileNotFound and is handed to Wine the same way.
uint32_t RegDeleteValueOf(RegistryRoot root, const String& subKey, const String& name) {
  String path;
  if (uint32_t code = TidyPath(subKey, &path)) return code;
  std::lock_guard lock(prefix::RegistryMutex());
  auto store = prefix::StoreFor(root == RegistryRoot::LocalMachine);
  const uint32_t code = store->Write(
      [&](RegistryDocument& document) {
        const uint32_t id = document.Find(path);
        if (id == RegistryDocument::kNoKey) return uint32_t(kErrorFileNotFound);
        return document.DeleteValue(id, name) ? uint32_t(kErrorSuccess) : uint32_t(kErrorFileNotFound);
      },
      {RegistryChange::DeleteValue, false, path, name, 0, {}});
  return Written(*store, code);
}

uint32_t RegDeleteKey(const RegistryKey& parent, const String& subKey) {
  String relative;
  if (uint32_t code = TidyPath(subKey, &relative)) return code;
  if (!parent.isOpen()) return kErrorInvalidHandle;
  // The path is relative to the parent: parent "Software" and subKey "Foo\\" delete
  // "Software\\Foo".
  const String path = Child(parent.impl()->path, relative);
  // The root of the file itself cannot be deleted.
  if (path.empty()) return kErrorAccessDenied;
  return ChangeKey(parent, 0, {RegistryChange::DeleteKey, false, path, {}, 0, {}},
                   [&](RegistryDocument& document, uint32_t) {
    const uint32_t id = document.Find(path);
    if (id == RegistryDocument::kNoKey) return uint32_t(kErrorFileNotFound);
    // Only a key without subkeys is deleted; a tree is never removed in one call.
    if (document.HasSubkeys(id)) return uint32_t(kErrorAccessDenied);
    document.DeleteKey(id);
    return uint32_t(kErrorSuccess);
  });
}

uint32_t RegEnumKey(const RegistryKey& key, uint32_t index, String* name) {
  if (!key.isOpen()) return kErrorInvalidHandle;
  RegistryKey::Impl& impl = *key.impl();
  if (!(impl.access & kKeyEnumerateSubKeys)) return kErrorAccessDenied;
  std::lock_guard lock(prefix::RegistryMutex());
  const uint32_t code = ReadWhole(*impl.store, [&] {
    RegistryDocument* document = nullptr;
    if (uint32_t located = Locate(impl, false, &document)) return located;
    // The names are taken at index 0 and after any change of the file, so one walk from 0 upward
    // reads a single list while the file is unchanged.
    if (impl.namesGeneration != impl.generation || index == 0) {
      impl.subkeyNames = document->SubkeyNames(impl.id);
      impl.namesGeneration = impl.generation;
    }
    return uint32_t(kErrorSuccess);
  });
  if (code != kErrorSuccess) return code;
  // An index past the list's end is kErrorNoMoreItems, which ends the walk.
  if (index >= impl.subkeyNames.size()) return kErrorNoMoreItems;
  *name = impl.subkeyNames[index];
  return kErrorSuccess;
}

uint32_t RegEnumValueNames(const RegistryKey& key, std::vector<String>* names) {
  if (!key.isOpen()) return kErrorInvalidHandle;
  RegistryKey::Impl& impl = *key.impl();
  if (!(impl.access & kKeyQueryValue)) return kErrorAccessDenied;
  std::lock_guard lock(prefix::RegistryMutex());
  RegistryDocument* document = nullptr;
  if (uint32_t code = Locate(impl, false, &document)) return code;
  *names = document->ValueNames(impl.id);
  return kErrorSuccess;
}

String RegistryRefusalReason() {
  std::lock_guard lock(prefix::RegistryMutex());
  return prefix::WindowsText(LastRefusal());
}

bool RegistryServerRunning(String* where) {
  const std::string folder = prefix::LiveWineserverFolder(prefix::Root());
  *where = prefix::WindowsText(folder);
  // An empty folder means no live wineserver was found for the prefix.
  return !folder.empty();
}

void SetRegistryWaitObserver(std::function<void(bool waiting)> observer) {
  prefix::SetWineserverWaitObserver(std::move(observer));
}

String RegistryFileError() {
  std::lock_guard lock(prefix::RegistryMutex());
  const std::string& utf8 = LastFileError();
  // The message is UTF-8 (French text and a host path): widen it.
  String out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    uint32_t c = b;
    // The sequence length comes from the lead byte; a stray continuation byte counts as one unit
    // and keeps its own value.
    int length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // A sequence cut short at the end of the text is taken one byte at a time.
    if (length > 1 && i + length <= utf8.size()) {
      // The lead byte keeps its low 6, 5 or 4 bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 =
      // 0xE9, "é".
      c = b & (0x7F >> length);
      for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    } else {
      length = 1;
    }
    i += length;
    // Code points past U+FFFF become a surrogate pair: U+1F600 gives 0xF600, so D800 | 0x3D = D83D
    // and DC00 | 0x200 = DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace platform
