#include "engine/journal_playback.h"

#include <filesystem>
#include <map>

#include "engine/workstation_actions.h"
#include "platform/confined_folder.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "products/product_paths.h"
#include "products/product_table.h"
#include "support/registry_access.h"
#include "support/system_errors.h"
#include "support/text.h"

namespace kelvaro {
namespace {

const QString kImagoraKey = QStringLiteral("SOFTWARE\\KELVARO S.A.\\Imagora\\Program");
// The roots the routines search the drives for when no product names one.
const char* const kSearchedRoots[] = {"WKelvaro", "Kelvaro5"};

QString LastErrorLine() { return LastErrorText().simplified(); }

// A drive that is the host's whole file system (Wine's z:) holds no
// installation: a journal may name nothing there.
bool WholeHostDrive(const QString& folder) {
  std::error_code error;
  const auto drive = std::filesystem::canonical(platform::ToNativePath(toW(folder.left(3))), error);
  return !error && drive == std::filesystem::path("/");
}

void AddFolder(QStringList* folders, const QString& folder) {
  if (folder.size() < 3 || folder[1] != QLatin1Char(':')) return;
  const QString root = AppendBackslashIfNotEmpty(folder);
  if (!DirectoryExists(root) || WholeHostDrive(root) || folders->contains(root, Qt::CaseInsensitive)) return;
  folders->append(root);
}

// The folder a product's registration names, and the one above it (the
// routines write beside their program's folder too).
void AddRegisteredFolders(QStringList* folders, const QString& registered) {
  if (registered.isEmpty()) return;
  const QString folder = DirectoryExists(registered) ? AppendBackslashIfNotEmpty(registered) : ExtractFilePath(registered);
  AddFolder(folders, folder);
  AddFolder(folders, ExtractParentFolder(folder));
}

// The confined folder holding path, which must lie in one of the
// installation folders.
class Confinement {
 public:
  explicit Confinement(QStringList roots) : roots_(std::move(roots)) {}

  enum class Found { Open, Missing, Refused };
  Found OpenFolderOf(const QString& path, platform::ConfinedFolder* folder, QString* why) const {
    const QString folderPath = ExtractFilePath(path);
    QString root;
    for (const QString& candidate : roots_) {
      if (folderPath.startsWith(candidate, Qt::CaseInsensitive) && candidate.size() > root.size()) root = candidate;
    }
    if (root.isEmpty()) {
      *why = QStringLiteral("hors des dossiers de l'installation");
      return Found::Refused;
    }
    // From the drive's own folder down, no level may be a link: not even
    // the installation folders, whose registration the user can change.
    QString below = folderPath.mid(3);
    if (below.endsWith(QLatin1Char('\\'))) below.chop(1);
    if (folder->Open(toW(folderPath.left(3)), toW(below))) return Found::Open;
    if (platform::GetLastError() == platform::kErrorPathNotFound) return Found::Missing;
    *why = platform::GetLastError() == platform::kErrorAccessDenied
               ? QStringLiteral("un lien ou un fichier a pris la place d'un de ses dossiers")
               : LastErrorLine();
    return Found::Refused;
  }

 private:
  QStringList roots_;
};

const QString kKeptFileChanged = QStringLiteral("le fichier conservé n'est plus celui qui avait été mis de côté");

// Plays records back; what could not be undone in outcome, with each change
// put back as an action. A preview makes the same checks and writes
// nothing: what it lists is what the undo would do, as far as reading can
// tell.
class Playback {
 public:
  Playback(const Confinement& confinement, bool sameFiles, bool preview, RestoreOutcome* outcome)
      : confinement_(confinement), sameFiles_(sameFiles), preview_(preview), outcome_(outcome) {}

  void Undo(const JournalContents& journal) {
    for (const JournalRecord& r : journal.records) outcome_->found = outcome_->found || r.isChange();
    for (const QString& problem : journal.problems) Fail(QStringLiteral("Journal des modifications"), problem);
    if (!preview_) RemoveTemporaries(journal.records);
    for (auto r = journal.records.rbegin(); r != journal.records.rend(); ++r) Undo(*r);
  }

  // The changes stood: their kept files are spare names now.
  void RemoveKeptFiles(const JournalContents& journal) { RemoveSecondNames(journal, KeptPathOf, {}); }

  // The last update is over (replaced by a newer one, or taken back): the
  // files it kept go, but for those whose name a newer one takes (paths in
  // upper case).
  void RemoveLastFiles(const JournalContents& lastUpdate, const QStringList& takenOver) {
    RemoveSecondNames(lastUpdate, LastPathOf, takenOver);
  }

  // The folders an update created go with it when taken back, the
  // innermost first; one that holds something else now stays.
  void RemoveEmptyCreatedFolders(const JournalContents& lastUpdate) {
    for (auto r = lastUpdate.records.rbegin(); r != lastUpdate.records.rend(); ++r) {
      platform::ConfinedFolder parent;
      if (r->kind != JournalRecord::MakeFolder || !Open(r->path, &parent)) continue;
      const platform::String name = toW(ExtractFileName(r->path));
      platform::ConfinedFolder::Entry entry;
      if (!parent.Look(name, &entry) || !entry.exists || !entry.folder) continue;
      if (!parent.RemoveFolder(name) && platform::GetLastError() != platform::kErrorDirNotEmpty)
        Fail(r->path, LastErrorLine());
    }
  }

  // A rollback stood: the files it kept (what the update had written) and
  // the last update's kept files (now in place again under their own
  // names) lose their second names, each folder made durable once.
  void RemoveRollbackSecondNames(const JournalContents& rollback, const JournalContents& lastUpdate) {
    QStringList names;
    for (const JournalRecord& r : rollback.records) {
      if (r.kind == JournalRecord::Replace) names.append(KeptPathOf(r.path));
    }
    for (const JournalRecord& r : lastUpdate.records) {
      if (r.kind == JournalRecord::Replace) names.append(LastPathOf(r.path));
    }
    RemoveFilesByFolder(names);
  }

  // The files an update replaced, kept until now, are kept as the last
  // update's, in place of the earlier last update's. One renamed already
  // (a retirement interrupted after it) is there under its new name.
  void KeepAsLast(const JournalContents& journal) {
    for (const JournalRecord& r : journal.records) {
      platform::ConfinedFolder folder;
      if (r.kind != JournalRecord::Replace || !Open(r.path, &folder)) continue;
      const platform::String keptName = toW(ExtractFileName(KeptPathOf(r.path)));
      platform::ConfinedFolder::Entry kept;
      if (!folder.Look(keptName, &kept)) {
        Fail(KeptPathOf(r.path), LastErrorLine());
      } else if (kept.exists &&
                 !folder.PutBack(keptName, toW(ExtractFileName(LastPathOf(r.path))), r.mode, r.device, r.inode,
                                 sameFiles_)) {
        Fail(KeptPathOf(r.path), LastErrorLine());
      }
    }
  }

 private:
  void Fail(const QString& what, const QString& why) {
    outcome_->complete = false;
    outcome_->failures.append(what + QStringLiteral(" : ") + why);
  }

  void Done(WorkstationAction::Kind kind, const QString& target, const QString& after = QString()) {
    WorkstationAction action;
    action.kind = kind;
    action.target = target;
    action.after = after;
    outcome_->actions.push_back(std::move(action));
  }

  bool Open(const QString& path, platform::ConfinedFolder* folder) {
    QString why;
    switch (confinement_.OpenFolderOf(path, folder, &why)) {
      case Confinement::Found::Open: return true;
      case Confinement::Found::Missing: return false;  // nothing of it is left to undo
      case Confinement::Found::Refused: break;
    }
    Fail(path, why);
    return false;
  }

  // What an interrupted copy left, in every folder the unit wrote, so that
  // a folder it made is empty again.
  void RemoveTemporaries(const std::vector<JournalRecord>& records) {
    for (const JournalRecord& r : records) {
      if (r.kind != JournalRecord::Replace && r.kind != JournalRecord::Create && r.kind != JournalRecord::MakeFolder)
        continue;
      platform::ConfinedFolder folder;
      QString why;
      const QString inside = r.kind == JournalRecord::MakeFolder ? r.path + QStringLiteral("\\*") : r.path;
      if (confinement_.OpenFolderOf(inside, &folder, &why) == Confinement::Found::Open)
        folder.RemoveAbandonedTemporaries();
    }
  }

  void Undo(const JournalRecord& r) {
    switch (r.kind) {
      case JournalRecord::Replace: return PutBack(r);
      case JournalRecord::Create: return RemoveCreatedFile(r.path);
      case JournalRecord::MakeFolder: return RemoveCreatedFolder(r.path);
      case JournalRecord::Value: return RestoreValue(r);
      case JournalRecord::Tree: return RestoreTree(r);
      case JournalRecord::Begin:
      case JournalRecord::About:
      case JournalRecord::Written:
      case JournalRecord::Keep:
      case JournalRecord::Damaged: return;
    }
  }

  // A kept file that is gone was put back already (an undo interrupted
  // after it): the installed file is the old one.
  void PutBack(const JournalRecord& r) {
    platform::ConfinedFolder folder;
    if (!Open(r.path, &folder)) return;
    const platform::String keptName = toW(ExtractFileName(KeptPathOf(r.path)));
    platform::ConfinedFolder::Entry kept;
    if (!folder.Look(keptName, &kept)) return Fail(r.path, LastErrorLine());
    if (!kept.exists) return;
    const platform::String name = toW(ExtractFileName(r.path));
    if (sameFiles_ && (kept.device != r.device || kept.inode != r.inode)) {
      // A spare name an earlier unit left, while the file recorded was
      // never replaced: the installed file is the old one.
      platform::ConfinedFolder::Entry installed;
      if (folder.Look(name, &installed) && installed.regular && installed.device == r.device &&
          installed.inode == r.inode) {
        if (!folder.RemoveFile(keptName)) Fail(KeptPathOf(r.path), LastErrorLine());
        return;
      }
    }
    // Kept and installed still one file: the replacement never came, and
    // only the spare name goes.
    platform::ConfinedFolder::Entry installed;
    const bool replaced = !folder.Look(name, &installed) || !installed.exists || installed.device != kept.device ||
                          installed.inode != kept.inode;
    if (preview_) {
      // The checks PutBack makes before it changes anything.
      const bool sameFile = !sameFiles_ || (kept.device == r.device && kept.inode == r.inode);
      if (!kept.regular || !sameFile || kept.links != (replaced ? 1u : 2u)) return Fail(r.path, kKeptFileChanged);
    } else if (!folder.PutBack(keptName, name, r.mode, r.device, r.inode, sameFiles_)) {
      return Fail(r.path, platform::GetLastError() == platform::kErrorAccessDenied ? kKeptFileChanged : LastErrorLine());
    }
    if (replaced) Done(WorkstationAction::Kind::RestoreFile, r.path);
  }

  void RemoveCreatedFile(const QString& path) {
    platform::ConfinedFolder folder;
    if (!Open(path, &folder)) return;
    const platform::String name = toW(ExtractFileName(path));
    platform::ConfinedFolder::Entry entry;
    if (!folder.Look(name, &entry)) return Fail(path, LastErrorLine());
    // A folder is none of the unit's files: a write that found one there
    // failed without making anything.
    if (!entry.exists || entry.folder) return;
    if (!preview_ && !folder.RemoveFile(name)) return Fail(path, LastErrorLine());
    Done(WorkstationAction::Kind::RemoveFile, path);
  }

  void RemoveCreatedFolder(const QString& path) {
    platform::ConfinedFolder parent;
    if (!Open(path, &parent)) return;
    const platform::String name = toW(ExtractFileName(path));
    platform::ConfinedFolder::Entry entry;
    if (!parent.Look(name, &entry)) return Fail(path, LastErrorLine());
    if (!entry.exists) return;
    if (!entry.folder) return Fail(path, QStringLiteral("un fichier ou un lien a pris la place du dossier"));
    if (!preview_ && !parent.RemoveFolder(name)) return Fail(path, LastErrorLine());
    Done(WorkstationAction::Kind::RemoveFolder, path);
  }

  // A value that did not exist is deleted again (already absent is fine);
  // one that did gets its data and type back.
  void RestoreValue(const JournalRecord& r) {
    const QString what = RegistryKeyPath(r.root, r.key) + QStringLiteral(" : ") +
                         (r.name.isEmpty() ? QStringLiteral("(par défaut)") : r.name);
    // A value that did not exist comes back as none, apart from an empty one.
    QString before = r.existed ? RegistryDataText(platform::RegistryValue{r.type, r.data}) : QString();
    if (r.existed && before.isNull()) before = QStringLiteral("");
    if (preview_) return Done(WorkstationAction::Kind::RestoreValue, RegistryValuePath(r.root, r.key, r.name), before);
    if (const uint32_t code = PutValueBack(r); code != platform::kErrorSuccess)
      return Fail(what, SystemErrorText(code).simplified());
    Done(WorkstationAction::Kind::RestoreValue, RegistryValuePath(r.root, r.key, r.name), before);
  }

  // A key deleted whole comes back with every subkey and value.
  void RestoreTree(const JournalRecord& r) {
    const qsizetype failuresBefore = outcome_->failures.size();
    if (!preview_) RestoreTreeEntries(r);
    if (outcome_->failures.size() == failuresBefore)
      Done(WorkstationAction::Kind::RestoreKey, RegistryKeyPath(r.root, r.key));
  }

  void RestoreTreeEntries(const JournalRecord& r) {
    for (const RegistryTreeEntry& e : r.tree) {
      if (const uint32_t code = PutTreeEntryBack(r.root, r.key, e); code != platform::kErrorSuccess) {
        const QString keyPath = e.key.isEmpty() ? r.key : r.key + QStringLiteral("\\") + e.key;
        Fail(RegistryKeyPath(r.root, keyPath), SystemErrorText(code).simplified());
      }
    }
  }


  void RemoveSecondNames(const JournalContents& journal, QString (*nameOf)(const QString&),
                         const QStringList& takenOver) {
    QStringList names;
    for (const JournalRecord& r : journal.records) {
      if (r.kind == JournalRecord::Replace && !takenOver.contains(r.path.toUpper())) names.append(nameOf(r.path));
    }
    RemoveFilesByFolder(names);
  }

  // Removes every file of paths, each folder made durable once.
  void RemoveFilesByFolder(const QStringList& paths) {
    std::map<QString, std::vector<platform::String>> byFolder;
    std::map<QString, QString> shownFolder;
    for (const QString& path : paths) {
      const QString folder = FolderKey(ExtractFilePath(path));
      byFolder[folder].push_back(toW(ExtractFileName(path)));
      shownFolder.emplace(folder, path);
    }
    for (const auto& [folderKey, names] : byFolder) {
      platform::ConfinedFolder folder;
      const QString& anyPath = shownFolder[folderKey];
      if (Open(anyPath, &folder) && !folder.RemoveFiles(names)) Fail(ExtractFilePath(anyPath), LastErrorLine());
    }
  }

  const Confinement& confinement_;
  bool sameFiles_;
  bool preview_;
  RestoreOutcome* outcome_;
};

// The levels of key the write made, the innermost first, each while it
// holds nothing else.
uint32_t RemoveCreatedKeys(const JournalRecord& r) {
  for (QString level = r.key; level.size() >= r.createdKey.size();
       level = level.left(std::max<qsizetype>(level.lastIndexOf(QLatin1Char('\\')), 0))) {
    platform::RegistryKey key;
    if (platform::RegOpenKey(RegistryRootOf(r.root), toW(level), platform::kKeyRead, &key) != platform::kErrorSuccess) continue;
    std::vector<platform::String> values;
    platform::String child;
    platform::RegEnumValueNames(key, &values);
    if (!values.empty() || platform::RegEnumKey(key, 0, &child) == platform::kErrorSuccess) return platform::kErrorSuccess;
    key.Close();
    const qsizetype slash = level.lastIndexOf(QLatin1Char('\\'));
    platform::RegistryKey parent;
    uint32_t code = platform::RegOpenKey(RegistryRootOf(r.root), toW(level.left(slash)), platform::kKeyAllAccess, &parent);
    if (code == platform::kErrorSuccess) code = platform::RegDeleteKey(parent, toW(level.mid(slash + 1)));
    if (code != platform::kErrorSuccess && code != platform::kErrorFileNotFound) return code;
  }
  return platform::kErrorSuccess;
}

// Whether the journal's folder is still the one its unit began in: in a
// copied prefix, files have other numbers and only their kind is checked.
bool SameFilesAsRecorded(const JournalContents& journal) {
  for (const JournalRecord& r : journal.records) {
    if (r.kind != JournalRecord::Begin) continue;
    uint64_t device = 0, inode = 0;
    return JournalFolderIdentity(&device, &inode) && device == r.device && inode == r.inode;
  }
  return false;
}

// The carried files a run extracts go through temporary files in the
// user's temporary folder too; a run killed while it extracted one leaves
// it there. Only files of that kind whose writer is gone are removed.
void RemoveTemporariesOfCarriedFiles() {
  const QString temp = toQ(platform::GetTempPath());
  platform::ConfinedFolder folder;
  if (!temp.isEmpty() && !WholeHostDrive(temp) && folder.Open(toW(temp), u"")) folder.RemoveAbandonedTemporaries();
}

// The changes of a unit stood. An update's journal becomes the record of
// the last update: each file it replaced is kept as "<name>.kelvaro-last",
// in place of the earlier last update's, whose other kept files go, then
// its journal takes the record's name. A rollback's stood: the files it put
// back were the last update's, which goes with its record, and so do the
// rollback's own kept files. Each step finds done what an interrupted
// retirement did already, so the next start finishes it.
void Retire(const JournalContents& journal, Playback& playback, RestoreOutcome* outcome) {
  const JournalContents previous = ReadJournalFile(LastUpdatePath());
  if (IsRollback(journal)) {
    playback.RemoveRollbackSecondNames(journal, previous);
    playback.RemoveEmptyCreatedFolders(previous);
    if (outcome->complete && platform::FileExists(toW(LastUpdatePath())) &&
        (!platform::DeleteFile(toW(LastUpdatePath())) || !platform::FlushFolder(toW(JournalFolder())))) {
      outcome->complete = false;
      outcome->failures.append(LastUpdatePath() + QStringLiteral(" : ") + LastErrorLine());
    }
    return;
  }
  QStringList replaced;
  for (const JournalRecord& r : journal.records) {
    if (r.kind == JournalRecord::Replace) replaced.append(r.path.toUpper());
  }
  playback.RemoveLastFiles(previous, replaced);
  playback.KeepAsLast(journal);
  if (outcome->complete && (!platform::MoveFileReplace(toW(JournalPath()), toW(LastUpdatePath())) ||
                            !platform::FlushFolder(toW(JournalFolder())))) {
    outcome->complete = false;
    outcome->failures.append(LastUpdatePath() + QStringLiteral(" : ") + LastErrorLine());
  }
}

}  // namespace

uint32_t PutValueBack(const JournalRecord& r) {
  platform::RegistryKey key;
  uint32_t code = platform::kErrorSuccess;
  if (r.existed) {
    code = platform::RegCreateKey(RegistryRootOf(r.root), toW(r.key), platform::kKeyAllAccess, &key);
    if (code == platform::kErrorSuccess) code = platform::RegSetValue(key, toW(r.name), r.type, r.data);
  } else {
    code = platform::RegDeleteValueOf(RegistryRootOf(r.root), toW(r.key), toW(r.name));
    if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound) code = platform::kErrorSuccess;
  }
  key.Close();
  if (code == platform::kErrorSuccess && !r.existed && !r.createdKey.isEmpty()) code = RemoveCreatedKeys(r);
  return code;
}

uint32_t PutTreeEntryBack(int root, const QString& deletedKey, const RegistryTreeEntry& e) {
  const QString keyPath = e.key.isEmpty() ? deletedKey : deletedKey + QStringLiteral("\\") + e.key;
  platform::RegistryKey key;
  uint32_t code = platform::RegCreateKey(RegistryRootOf(root), toW(keyPath), platform::kKeyAllAccess, &key);
  if (code == platform::kErrorSuccess && e.hasValue) code = platform::RegSetValue(key, toW(e.name), e.type, e.data);
  return code;
}

QStringList InstallationFolders() {
  QStringList folders;
  AddFolder(&folders, GetProductsRootFolder());
  for (int row = 1; row < kProductCount; ++row) {
    AddRegisteredFolders(&folders, GetProductProgramPath(QString::fromLatin1(ProductTable[row]), true));
  }
  const RegistryData imagora = ReadRegistryValue(kHkeyLocalMachine, kImagoraKey, QStringLiteral("Filename"),
                                                 platform::kKeyRead, QString(), false);
  if (!imagora.isInteger) AddRegisteredFolders(&folders, imagora.text);
  for (const QChar letter : GetDriveLetterList()) {
    const uint32_t type = platform::GetDriveType(toW(QString(letter) + QStringLiteral(":\\")));
    if (type != platform::kDriveFixed && type != platform::kDriveRemote) continue;
    for (const char* root : kSearchedRoots) AddFolder(&folders, QString(letter) + QStringLiteral(":\\") + QLatin1String(root));
  }
  AddFolder(&folders, JournalFolder());
  return folders;
}

bool RemoveJournal() {
  const platform::String journal = toW(JournalPath());
  if (!platform::DirectoryExists(toW(JournalFolder()))) return true;
  if (platform::FileExists(journal) && (!platform::DeleteFile(journal) || !platform::FlushFolder(toW(JournalFolder()))))
    return false;
  // The folder goes too when nothing else is in it; it is made again with
  // the next journal.
  const QString folder = JournalFolder().chopped(1);
  if (platform::RemoveDirectory(toW(folder))) return platform::FlushFolder(toW(ExtractFilePath(folder)));
  return true;
}

RestoreOutcome PlayJournal(const QStringList& unitFolders, PlayMode mode) {
  RestoreOutcome outcome;
  const JournalContents journal = ReadJournalFile();
  if (journal.state == JournalState::None) {
    // A run stopped while it began its journal leaves the journal cut
    // before its first record, or its folder alone: neither holds a change.
    if (!RemoveJournal()) {
      outcome.complete = false;
      outcome.failures.append(JournalPath() + QStringLiteral(" : ") + LastErrorLine());
    }
    return outcome;
  }
  QStringList roots = InstallationFolders();
  for (const QString& folder : unitFolders) {
    if (!roots.contains(folder, Qt::CaseInsensitive)) roots.append(folder);
  }
  const Confinement confinement(roots);
  Playback playback(confinement, SameFilesAsRecorded(journal), false, &outcome);
  if (journal.state == JournalState::Kept && mode != PlayMode::UnitFailed) {
    Retire(journal, playback, &outcome);
  } else {
    RemoveTemporariesOfCarriedFiles();
    playback.Undo(journal);
  }
  // At start, spare names that still cannot be removed are left for the next
  // keep of their file to replace: they never stop an update.
  if (mode == PlayMode::AtStart && journal.state == JournalState::Kept) outcome = RestoreOutcome{};
  if (outcome.complete && !RemoveJournal()) {
    outcome.complete = false;
    outcome.failures.append(JournalPath() + QStringLiteral(" : ") + LastErrorLine());
  }
  return outcome;
}

RestoreOutcome PreviewJournal(const JournalContents& journal) {
  RestoreOutcome outcome;
  if (journal.state == JournalState::None || journal.state == JournalState::Kept) return outcome;
  const Confinement confinement(InstallationFolders());
  Playback playback(confinement, SameFilesAsRecorded(journal), true, &outcome);
  playback.Undo(journal);
  return outcome;
}

QString RestoreReport(const RestoreOutcome& outcome, bool atStart) {
  if (!outcome.found && outcome.complete) return {};
  if (outcome.complete) {
    return atStart ? QStringLiteral("Une mise à jour précédente a été interrompue : les fichiers et le registre ont "
                                    "été remis dans l'état où ils étaient avant elle.")
                   : QStringLiteral("Les fichiers et le registre ont été remis dans l'état où ils étaient avant la "
                                    "mise à jour.");
  }
  const QString crlf = QStringLiteral("\r\n");
  QString text = atStart ? QStringLiteral("Une mise à jour précédente a été interrompue et n'a pas pu être "
                                          "entièrement défaite :")
                         : QStringLiteral("Les fichiers et le registre n'ont pas pu être entièrement remis dans l'état "
                                          "où ils étaient avant la mise à jour :");
  for (const QString& failure : outcome.failures) text += crlf + QStringLiteral("Non rétabli : ") + failure;
  text += crlf + QStringLiteral("Que faire : remettre ces éléments en place si nécessaire, puis lancer "
                                "« kelvaro-inspect journal forget » ; les mises à jour suivantes reprennent alors.");
  return text;
}

}  // namespace kelvaro
