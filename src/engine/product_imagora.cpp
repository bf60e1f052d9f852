// UpdateImagora: installed in the shared programs folder, or where the
// machine-wide registration names it when no product gives the root.
#include "engine/product_steps.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "products/product_paths.h"
#include "support/errors.h"
#include "support/registry_access.h"
#include "support/text.h"
#include "support/change_seam.h"

namespace kelvaro {
namespace {

// Machine-wide entry whose value names the Imagora program file; only the folder part of that file
// is used.
const QString kMachineKey = QStringLiteral("SOFTWARE\\KELVARO S.A.\\Imagora\\Program");
const QString kMachineValue = QStringLiteral("Filename");

QString MachineRegisteredFolder() {
  const RegistryData data =
      ReadRegistryValue(kHkeyLocalMachine, kMachineKey, kMachineValue, platform::kKeyRead, QString(), false);
  // An integer value names no file, so it counts as no folder, the same as an absent value.
  return data.isInteger ? QString() : ExtractFilePath(data.text);
}

}  // namespace

TUpdateResultType TdmUpdateCommon::UpdateImagora() {
  TUpdateResultType result = urtKo;
  const QString name = QStringLiteral("Imagora.exe");
  // Extracted outside the try block, so a carried program that is missing raises to the caller
  // without a failure line.
  const QString carried = ExtractRequired(*this, name);
  try {
    const QString root = GetProductsRootFolder();
    // The products' root wins whenever it is set. The registry is read only without a root, so its
    // value never overrides the root.
    const QString folder = root.isEmpty() ? MachineRegisteredFolder() : root + QStringLiteral("Common\\Programs\\");
    if (folder.isEmpty()) {
      return ReportMissingInstallation(*this, ProductName(antImagora),
                                       {ProductsRootMissingLine(),
                                        QStringLiteral("La valeur HKEY_LOCAL_MACHINE\\%1\\%2 n'indique aucun "
                                                       "programme.")
                                            .arg(kMachineKey, kMachineValue)});
    }
    // Creating the folder does not supply the program: a new, empty folder still fails the
    // existence check below.
    if (!DirectoryExists(folder)) Changes().CreateFolder(folder);

    const QString installed = folder + name;
    if (!FileExists(installed)) throw Error(QStringLiteral("Programme %1 pas trouvé.").arg(installed));
    result = ReplaceFile(carried, installed, true, false);
    if (result == urtOk) {
      LoadResourceFileList(QStringLiteral("FileNames.txt"), mNamesList);
      // A listed companion that fails turns an already replaced program into urtKo.
      if (!CopyListedFiles(folder, true)) result = urtKo;
    }
  } catch (const Error& error) {
    result = urtKo;
    ReportFailure(*this, name, error.message());
  }
  return result;
}

}  // namespace kelvaro
