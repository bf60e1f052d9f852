#include "engine/last_update_rollback.h"

#include <map>

#include "engine/file_digest.h"
#include "engine/file_in_use.h"
#include "engine/journal_playback.h"
#include "engine/update_common.h"
#include "engine/workstation_actions.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "products/product_paths.h"
#include "support/change_seam.h"
#include "support/text.h"

namespace kelvaro {
namespace {

const JournalRecord* AboutOf(const JournalContents& journal) {
  for (const JournalRecord& r : journal.records) {
    if (r.kind == JournalRecord::About) return &r;
  }
  return nullptr;
}

// The last record of each file written: a file written twice was left as
// the second write left it.
std::map<QString, const JournalRecord*> WrittenFiles(const JournalContents& journal) {
  std::map<QString, const JournalRecord*> written;
  for (const JournalRecord& r : journal.records) {
    if (r.kind == JournalRecord::Written) written[r.path.toUpper()] = &r;
  }
  return written;
}

bool UnchangedSince(const JournalRecord& written) {
  platform::FileSignature now;
  if (!platform::GetFileSignature(toW(written.path), &now)) return false;
  return now == written.signature || FileDigest(written.path) == written.digest;
}

// Puts the file the update replaced back in target's place: the kept file
// takes target's name too, and keeps its own until the rollback stands.
bool PutKeptFileBack(const QString& target) {
  // As an update's copy, never over a file another program holds open.
  if (FileInUseError(target) == int(platform::kErrorSharingViolation)) {
    platform::SetLastError(platform::kErrorSharingViolation);
    return false;
  }
  return platform::LinkFileOver(toW(LastPathOf(target)), toW(target));
}

bool SetValueBack(const JournalRecord& r, TdmUpdateCommon& engine) {
  const QString path = RegistryValuePath(r.root, r.key, r.name);
  const QString data = r.existed ? RegistryDataText(platform::RegistryValue{r.type, r.data}) : QString();
  const bool ok = Changes().SetRegistryValue(r.root, r.key, r.name, r.existed && data.isNull() ? QStringLiteral("") : data, [&] {
    const uint32_t code = PutValueBack(r);
    platform::SetLastError(code);
    return code == platform::kErrorSuccess;
  });
  if (ok) {
    engine.AddToLog(r.existed ? QStringLiteral("La valeur %1 reprend sa donnée d'avant la mise à jour.").arg(path)
                              : QStringLiteral("La valeur %1, créée par la mise à jour, est supprimée.").arg(path));
  }
  return ok;
}

// A key the update deleted comes back, value by value, each an undoable
// change of its own.
bool MakeKeyAgain(const JournalRecord& r, TdmUpdateCommon& engine) {
  for (const RegistryTreeEntry& e : r.tree) {
    if (!e.hasValue) continue;
    const QString key = e.key.isEmpty() ? r.key : r.key + QLatin1Char('\\') + e.key;
    const QString data = RegistryDataText(platform::RegistryValue{e.type, e.data});
    const bool ok = Changes().SetRegistryValue(r.root, key, e.name, data.isNull() ? QStringLiteral("") : data, [&] {
      const uint32_t code = PutTreeEntryBack(r.root, r.key, e);
      platform::SetLastError(code);
      return code == platform::kErrorSuccess;
    });
    if (!ok) return false;
  }
  engine.AddToLog(
      QStringLiteral("La clé %1, supprimée par la mise à jour, est recréée.").arg(RegistryKeyPath(r.root, r.key)));
  return true;
}

// A folder the update created, empty now but for what the rollback removes
// (and the second names a rollback keeps of what it removed until it
// stands).
bool EmptyButForTheUpdate(const QString& folder, const JournalContents& lastUpdate) {
  QStringList ours;
  for (const JournalRecord& r : lastUpdate.records) {
    if (r.kind == JournalRecord::Create || r.kind == JournalRecord::MakeFolder)
      ours << r.path.toUpper() << KeptPathOf(r.path).toUpper();
  }
  for (const platform::FindData& entry : platform::FindFiles(toW(AppendBackslashIfNotEmpty(folder)), u"*")) {
    if (!ours.contains((AppendBackslashIfNotEmpty(folder) + toQ(entry.name)).toUpper())) return false;
  }
  return true;
}

bool TakeBack(const JournalRecord& r, const JournalContents& lastUpdate, TdmUpdateCommon& engine) {
  switch (r.kind) {
    case JournalRecord::Replace:
      if (!Changes().WriteFile(r.path, LastPathOf(r.path), [&] { return PutKeptFileBack(r.path); })) return false;
      engine.AddToLog(QStringLiteral("Le fichier %1 est remis comme il était avant la mise à jour.").arg(r.path));
      return true;
    case JournalRecord::Create:
      if (!FileExists(r.path)) return true;
      if (!Changes().RemoveFile(r.path, [&] { return platform::DeleteFile(toW(r.path)); })) return false;
      engine.AddToLog(QStringLiteral("Le fichier %1, créé par la mise à jour, est supprimé.").arg(r.path));
      return true;
    case JournalRecord::MakeFolder: {
      // Removed once the rollback stands, when nothing else is in it.
      if (!DirectoryExists(r.path) || !EmptyButForTheUpdate(r.path, lastUpdate)) return true;
      WorkstationAction removed;
      removed.kind = WorkstationAction::Kind::RemoveFolder;
      removed.target = r.path;
      Changes().Note(removed);
      engine.AddToLog(QStringLiteral("Le dossier %1, créé par la mise à jour, est supprimé.").arg(r.path));
      return true;
    }
    case JournalRecord::Value: return SetValueBack(r, engine);
    case JournalRecord::Tree: return MakeKeyAgain(r, engine);
    case JournalRecord::Begin:
    case JournalRecord::About:
    case JournalRecord::Written:
    case JournalRecord::Keep:
    case JournalRecord::Damaged: return true;
  }
  return true;
}

}  // namespace

QString LastUpdateName(const JournalContents& lastUpdate) {
  const JournalRecord* about = AboutOf(lastUpdate);
  return about ? ExtractFileName(about->path) : QString();
}

QString LastUpdateProduct(const JournalContents& lastUpdate) {
  const JournalRecord* about = AboutOf(lastUpdate);
  return about ? about->product : QString();
}

QStringList RollbackObstacles(const JournalContents& lastUpdate) {
  QStringList obstacles;
  for (const auto& [id, written] : WrittenFiles(lastUpdate)) {
    if (!UnchangedSince(*written))
      obstacles << QStringLiteral("Le fichier %1 a été modifié depuis la mise à jour.").arg(written->path);
  }
  for (const JournalRecord& r : lastUpdate.records) {
    if (r.kind == JournalRecord::Replace && !FileExists(LastPathOf(r.path)))
      obstacles << QStringLiteral("Le fichier conservé %1 est introuvable.").arg(LastPathOf(r.path));
  }
  return obstacles;
}

bool TakeBackLastUpdate(const JournalContents& lastUpdate, TdmUpdateCommon& engine) {
  // The last change first, as an undo goes.
  for (auto r = lastUpdate.records.rbegin(); r != lastUpdate.records.rend(); ++r) {
    if (!TakeBack(*r, lastUpdate, engine)) return false;
  }
  return true;
}

}  // namespace kelvaro
