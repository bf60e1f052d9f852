// The confined folder on Windows: every level below the root is looked at
// without following a reparse point (a junction or a symbolic link), and
// each change names its entry below the folder so reached.
#include "platform/confined_folder.h"

#include "platform/win32/windows_api.h"

#include "platform/files.h"
#include "platform/win32/wide.h"

namespace platform {

using namespace win32;

namespace {

// Any reparse point counts, whatever kind it is, because only the attribute bit is tested.
bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Sets the thread's last error and returns false, so a caller can write `return Refuse(code)` and
// its own caller reads the reason with GetLastError.
bool Refuse(DWORD error) {
  ::SetLastError(error);
  return false;
}

}  // namespace

struct ConfinedFolder::Impl {
  // The root plus every level of below that passed the checks in Open, so Look and the removals
  // can append a name directly.
  String path;  // with a final backslash
};

ConfinedFolder::ConfinedFolder() = default;
ConfinedFolder::~ConfinedFolder() = default;
ConfinedFolder::ConfinedFolder(ConfinedFolder&&) noexcept = default;
ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&&) noexcept = default;

// The object is closed first, so a failed Open leaves it closed, and Look then refuses with
// ERROR_INVALID_HANDLE. The path below the root is split on backslashes and each level is checked
// as it is appended. For example, root "C:\data" with below "a\\b\" checks "C:\data\a\" and then
// "C:\data\a\b\". The doubled and trailing backslashes give empty levels, which are skipped.
bool ConfinedFolder::Open(const String& root, const String& below) {
  impl_.reset();
  auto impl = std::make_unique<Impl>();
  impl->path = root;
  if (impl->path.empty() || impl->path.back() != u'\\') impl->path += u'\\';
  // Only DirectoryExists checks the root, and it follows links. The reparse-point refusal applies
  // only to the levels below the root.
  if (!DirectoryExists(impl->path)) return Refuse(ERROR_PATH_NOT_FOUND);
  size_t start = 0;
  while (start < below.size()) {
    size_t end = below.find(u'\\', start);
    if (end == String::npos) end = below.size();
    const String level = below.substr(start, end - start);
    start = end + 1;
    if (level.empty()) continue;
    // Refusing these keeps the built path from climbing back above a level that was already
    // checked.
    if (level == u"." || level == u"..") return Refuse(ERROR_ACCESS_DENIED);
    impl->path += level + u"\\";
    // Each level is looked at under a prefix that has already passed, so a link anywhere along the
    // way stops the walk at that level.
    const DWORD attributes = ::GetFileAttributesW(W(impl->path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Refuse(ERROR_PATH_NOT_FOUND);
    // A junction that points at a folder is refused here too, because the reparse bit is tested
    // before the folder bit.
    if (IsLink(attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Refuse(ERROR_ACCESS_DENIED);
  }
  impl_ = std::move(impl);
  return true;
}

// The open asks for no access and sets FILE_FLAG_OPEN_REPARSE_POINT, so a link at name is examined
// itself and not its target. FILE_FLAG_BACKUP_SEMANTICS lets the call open a folder as well.
bool ConfinedFolder::Look(const String& name, Entry* entry) const {
  *entry = Entry{};
  if (!impl_) return Refuse(ERROR_INVALID_HANDLE);
  const HANDLE file = ::CreateFileW(W(impl_->path + name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A missing entry is a success with exists left false. Any other open error is set again as
    // the last error and gives false.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || Refuse(error);
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  if (!known) return false;
  entry->exists = true;
  // A link is neither a folder nor a regular file, so callers that test either flag treat it as
  // something else.
  entry->folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(info.dwFileAttributes);
  entry->regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(info.dwFileAttributes);
  entry->device = info.dwVolumeSerialNumber;
  // The two halves of the index are joined into one number. For example, high 1 and low 2 give
  // 0x100000002.
  entry->inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  entry->links = info.nNumberOfLinks;
  return true;
}

// The file at kept is put back as name with the attributes in mode. When checkIdentity is set,
// kept must still be the file identified by device and inode.
bool ConfinedFolder::PutBack(const String& kept, const String& name, uint32_t mode, uint64_t device, uint64_t inode,
                             bool checkIdentity) {
  Entry keptEntry, current;
  if (!Look(kept, &keptEntry) || !Look(name, &current)) return false;
  if (!keptEntry.exists) return Refuse(ERROR_FILE_NOT_FOUND);
  if (!keptEntry.regular) return Refuse(ERROR_ACCESS_DENIED);
  if (checkIdentity && (keptEntry.device != device || keptEntry.inode != inode)) return Refuse(ERROR_ACCESS_DENIED);
  const bool same = current.exists && current.device == keptEntry.device && current.inode == keptEntry.inode;
  // The link count must match exactly. It must be 2 when name and kept are the same file, so
  // deleting kept leaves name. It must be 1 otherwise, so the move below leaves no other name
  // behind.
  if (keptEntry.links != (same ? 2u : 1u)) return Refuse(ERROR_ACCESS_DENIED);
  const std::wstring keptPath = W(impl_->path + kept), path = W(impl_->path + name);
  // The attributes go onto kept first. When kept and name are the same file, this also sets name's
  // attributes before kept is deleted.
  if (!::SetFileAttributesW(keptPath.c_str(), mode)) return false;
  if (same) return ::DeleteFileW(keptPath.c_str()) != 0;
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return ::MoveFileExW(keptPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Only a real folder is refused here. A reparse point, even one to a folder, is passed on to
// DeleteFileW.
bool ConfinedFolder::RemoveFile(const String& name) {
  Entry entry;
  if (!Look(name, &entry)) return false;
  if (!entry.exists) return Refuse(ERROR_FILE_NOT_FOUND);
  if (entry.folder) return Refuse(ERROR_ACCESS_DENIED);
  return ::DeleteFileW(W(impl_->path + name).c_str()) != 0;
}

// Missing names are skipped. The loop stops at the first failure, and the files deleted before it
// stay deleted.
bool ConfinedFolder::RemoveFiles(const std::vector<String>& names) {
  for (const String& name : names) {
    Entry entry;
    if (!Look(name, &entry)) return false;
    if (!entry.exists) continue;
    if (entry.folder) return Refuse(ERROR_ACCESS_DENIED);
    if (!::DeleteFileW(W(impl_->path + name).c_str())) return false;
  }
  return true;
}

// A link to a folder is not a folder here, so it is refused with ERROR_DIRECTORY.
bool ConfinedFolder::RemoveFolder(const String& name) {
  Entry entry;
  if (!Look(name, &entry)) return false;
  if (!entry.exists) return Refuse(ERROR_PATH_NOT_FOUND);
  if (!entry.folder) return Refuse(ERROR_DIRECTORY);
  return ::RemoveDirectoryW(W(impl_->path + name).c_str()) != 0;
}

// Windows removes a temporary file its writer opened for deletion on close:
// none is left for another program to sweep.
bool ConfinedFolder::RemoveAbandonedTemporaries() { return impl_ != nullptr || Refuse(ERROR_INVALID_HANDLE); }

}  // namespace platform
