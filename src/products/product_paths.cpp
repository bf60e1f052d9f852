/*
 * Finds where the product family is installed from values each product registers under the maker's
 * key for the current user. GetProductsRootFolder takes the first product in kRootOrder with a
 * registration and climbs two folders from its program folder to reach the common root, and
 * ProductsRootMissingLine repeats that walk to explain an empty or missing result.
 * ProgramPathValue names the key and value that SetProductProgramPath writes through Changes(), so
 * a running unit journals the write and a dry run only lists it. The existence checks ask the
 * installation view first and the platform second.
 */
#include "products/product_paths.h"

#include "platform/files.h"
#include "platform/registry.h"
#include "products/product_table.h"
#include "support/registry_access.h"
#include "support/text.h"
#include "support/user_seam.h"
#include "support/change_seam.h"
#include "support/installation_view.h"

namespace kelvaro {
namespace {

const QString kMakerKey = QStringLiteral("SOFTWARE\\KELVARO S.A.\\");
constexpr int64_t kKeyRead = platform::kKeyRead;

// A registered text: a missing key or value reads as the integer 0 and gives
// an empty text, never "0"; another number gives its decimal form.
QString ReadRegisteredText(const QString& key, const QString& name) {
  const RegistryData data = ReadRegistryValue(kHkeyCurrentUser, key, name, kKeyRead, QString(), false);
  if (data.isInteger && data.integer == 0) return {};
  return data.toString();
}

// Folders are tested without their trailing backslash, except a drive root.
QString WithoutTrailingBackslash(const QString& path) {
  // A drive root keeps its backslash because "C:" alone names the drive's current folder: "C:\"
  // stays as it is, while "C:\A\" becomes "C:\A".
  if (path.endsWith(QLatin1Char('\\')) && !(path.size() == 3 && path[1] == QLatin1Char(':'))) {
    return path.left(path.size() - 1);
  }
  return path;
}

// The colon counts as a separator too, so "C:file.txt" splits after "C:"; -1 means neither
// character occurs.
int LastSeparator(const QString& path) {
  for (int i = int(path.size()) - 1; i >= 0; --i) {
    if (path[i] == QLatin1Char('\\') || path[i] == QLatin1Char(':')) return i;
  }
  return -1;
}

}  // namespace

QString AppendBackslashIfNotEmpty(const QString& Path) {
  if (Path.isEmpty() || Path.endsWith(QLatin1Char('\\'))) return Path;
  return Path + QLatin1Char('\\');
}

QString FolderKey(const QString& Folder) {
  // Upper case makes the comparison ignore case, as Windows paths do.
  QString key = Folder.toUpper();
  if (!key.endsWith(QLatin1Char('\\'))) key += QLatin1Char('\\');
  return key;
}

QString ExtractParentFolder(const QString& Path) {
  // The last backslash that is not the final character.
  for (int i = int(Path.size()) - 2; i >= 0; --i) {
    if (Path[i] == QLatin1Char('\\')) return Path.left(i + 1);
  }
  // An empty Path skips the loop, since its start index is negative, and gives back an empty
  // result.
  return Path.left(3);
}

// With no separator, LastSeparator gives -1, so the path part is empty and ExtractFileName returns
// the whole name.
QString ExtractFilePath(const QString& FileName) { return FileName.left(LastSeparator(FileName) + 1); }

QString ExtractFileName(const QString& FileName) { return FileName.mid(LastSeparator(FileName) + 1); }

QString GetProductProgramPath(const QString& ProductName, bool KeepFileName) {
  const TAppNameType type = ProductFromName(ProductName);
  QString value;
  switch (type) {
    case antUnknown:
    case antPDFDLL:
    case antBrevani:
    case antBureaulin:
      return {};
    case antCommon:
    // These two read no registry value. kRootOrder must never hold them, or GetProductsRootFolder
    // would call itself through this branch without end.
    case antImagora: {
      const QString root = GetProductsRootFolder();
      if (root.isEmpty()) return {};
      return root + QStringLiteral("Common\\Programs\\");
    }
    case antPastrel:
      value = ReadRegisteredText(kMakerKey + ProductName, QStringLiteral("BaseFolder"));
      break;
    default:
      value = ReadRegisteredText(kMakerKey + ProductName + QStringLiteral("\\Program"), QStringLiteral("Filename"));
      break;
  }
  // A registered "D:\Prog\app.exe" gives "D:\Prog\". An empty value stays empty, because
  // ExtractFilePath cuts at -1 + 1.
  return KeepFileName ? value : ExtractFilePath(value);
}

namespace {

// The key and value a product's program path is registered in; false for a
// product that registers nothing.
bool ProgramPathValue(const QString& ProductName, QString* key, QString* name) {
  switch (ProductFromName(ProductName)) {
    case antUnknown:
    case antPDFDLL:
    case antBrevani:
    case antCommon:
    case antBureaulin:
      return false;
    case antPastrel:
      *key = kMakerKey + ProductName;
      *name = QStringLiteral("BaseFolder");
      return true;
    default:
      *key = kMakerKey + ProductName + QStringLiteral("\\Program");
      *name = QStringLiteral("Filename");
      return true;
  }
}

}  // namespace

bool SetProductProgramPath(const QString& ProductName, const QString& Path) {
  QString key, name;
  if (!ProgramPathValue(ProductName, &key, &name)) return false;
  // The door in place decides whether write runs at all, since a plan makes nothing, and its
  // answer is what this returns.
  return Changes().SetRegistryValue(kHkeyCurrentUser, key, name, Path, [&] {
    return WriteRegistryValue(kHkeyCurrentUser, key, name, Path, RegistryKind::String, true);
  });
}

QString ProductProgramPathEntry(const QString& ProductName) {
  QString key, name;
  if (!ProgramPathValue(ProductName, &key, &name)) return {};
  return QStringLiteral("HKEY_CURRENT_USER\\") + key + QLatin1Char('\\') + name;
}

namespace {

// The products whose registration gives the common root, the most often
// installed first.
const TAppNameType kRootOrder[] = {antWKS, antWKR, antNimbaro, antTorvida, antQRV, antFerrolune};

}  // namespace

QString GetProductsRootFolder() {
  QString folder;
  for (TAppNameType type : kRootOrder) {
    // The first product with any registration decides, even when its folder has since gone.
    folder = GetProductProgramPath(ProductName(type), false);
    if (!folder.isEmpty()) break;
  }
  if (folder.isEmpty()) return {};
  if (!DirectoryExists(folder)) return folder;
  // Two parents up from the program folder: "D:\Root\Prod\Bin\" gives "D:\Root\Prod\" and then
  // "D:\Root\".
  return ExtractParentFolder(ExtractParentFolder(folder));
}

QString ProductsRootMissingLine() {
  QStringList products;
  for (TAppNameType type : kRootOrder) {
    const QString name = ProductName(type);
    const QString folder = GetProductProgramPath(name, false);
    // Unregistered products are only gathered for the final message. That message is reached only
    // when every product in kRootOrder lacks a registration, so it names them all.
    if (folder.isEmpty()) {
      products << name;
      continue;
    }
    // Same choice as GetProductsRootFolder: the first registered product settles the answer either
    // way.
    if (DirectoryExists(folder)) return {};
    return QStringLiteral("Le dossier %1, où %2 est enregistré (%3), n'existe pas.")
        .arg(folder, name, ProductProgramPathEntry(name));
  }
  return QStringLiteral("Aucun programme de la gamme n'est enregistré pour cet utilisateur : la valeur %1 n'existe "
                        "pour aucun des produits %2.")
      .arg(QStringLiteral("HKEY_CURRENT_USER\\") + kMakerKey + QStringLiteral("<produit>\\Program\\Filename"),
           products.join(QStringLiteral(", ")));
}

QString GetDriveLetterList() {
  QString letters;
  for (const platform::String& root : platform::GetLogicalDriveStrings()) {
    for (QChar c : toQ(root).toUpper()) {
      // Only letters count, so a root such as "C:\" adds "C", and 26 is the most there can be.
      if (c >= QLatin1Char('A') && c <= QLatin1Char('Z') && letters.size() < 26) letters += c;
    }
  }
  return letters;
}

bool BrowseForFolder(const QString& Title, QString& Folder, int, const QString&) {
  QString chosen = Folder;
  // chosen carries the initial selection into the dialog; on cancel, Folder is left untouched.
  if (!User().BrowseForFolder(Title, &chosen)) return false;
  Folder = chosen;
  return true;
}

bool DirectoryExists(const QString& Path) {
  // When ViewedFolderRemoved answers true, the folder counts as missing and the platform is never
  // asked.
  if (Path.isEmpty() || ViewedFolderRemoved(Path)) return false;
  return platform::DirectoryExists(toW(WithoutTrailingBackslash(Path)));
}

bool FileExists(const QString& Path) {
  // The path actually tested is the one ViewedFile gives; an empty answer means no file.
  const QString read = ViewedFile(Path);
  return !read.isEmpty() && platform::FileExists(toW(read));
}

}  // namespace kelvaro
