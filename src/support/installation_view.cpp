/*
 * Keeps one process-wide pointer to the view in place; each Viewed function asks it when it is
 * set, and otherwise answers as on disk.
 */
#include "support/installation_view.h"

namespace kelvaro {
namespace {

const InstallationView* gView = nullptr;

}  // namespace

// Saves the view already in place, so nested scopes restore it in reverse order when they end.
ScopedInstallationView::ScopedInstallationView(const InstallationView* view) : previous_(gView) { gView = view; }

ScopedInstallationView::~ScopedInstallationView() { gView = previous_; }

QString ViewedFile(const QString& path) { return gView ? gView->FileToRead(path) : path; }

bool ViewedFolderRemoved(const QString& folder) { return gView && gView->FolderRemoved(folder); }

std::optional<std::optional<platform::RegistryValue>> ViewedValue(int root, const QString& key, const QString& name) {
  if (!gView) return std::nullopt;
  return gView->Value(root, key, name);
}

std::optional<bool> ViewedKeyPresent(int root, const QString& key) {
  if (!gView) return std::nullopt;
  return gView->KeyPresent(root, key);
}

}  // namespace kelvaro
