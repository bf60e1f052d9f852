// UpdateCommon and UpdateCommonPDF: the shared libraries in
// root\Common\Programs\, which has no program of its own to replace.
#include "engine/product_steps.h"
#include "platform/files.h"
#include "products/product_paths.h"
#include "support/errors.h"
#include "support/text.h"
#include "support/change_seam.h"

namespace kelvaro {
namespace {

const QString kFailureName = QStringLiteral("Common_Programs");

// root\Common\Programs\, created when missing; empty without a root.
QString CommonProgramsFolder() {
  // Without a products' root there is no folder, and both routines treat the empty answer as a
  // missing installation rather than copying anything.
  const QString root = GetProductsRootFolder();
  if (root.isEmpty()) return {};
  const QString folder = root + QStringLiteral("Common\\Programs\\");
  // The folder is requested through Changes() rather than created directly. The path is returned
  // whether or not it existed before.
  if (!DirectoryExists(folder)) Changes().CreateFolder(folder);
  return folder;
}

}  // namespace

TUpdateResultType TdmUpdateCommon::UpdateCommon() {
  TUpdateResultType result = urtKo;
  try {
    const QString folder = CommonProgramsFolder();
    // This return leaves the try block directly. ReportMissingInstallation already logs and notes
    // the failure and answers urtKo.
    if (folder.isEmpty()) return ReportMissingInstallation(*this, kFailureName, {ProductsRootMissingLine()});
    LoadResourceFileList(QStringLiteral("FileNames.txt"), mNamesList);
    // Any listed file that fails makes the whole routine urtKo; unlike the programs' routines,
    // there is no warning outcome.
    result = CopyListedFiles(folder, true) ? urtOk : urtKo;
  } catch (const Error& error) {
    result = urtKo;
    ReportFailure(*this, kFailureName, error.message());
  }
  return result;
}

TUpdateResultType TdmUpdateCommon::UpdateCommonPDF() {
  TUpdateResultType result = urtKo;
  try {
    const QString folder = CommonProgramsFolder();
    if (folder.isEmpty()) return ReportMissingInstallation(*this, kFailureName, {ProductsRootMissingLine()});

    const QString engineLibrary = QStringLiteral("wPDF300A.dll");
    const QString engineSource = ExtractCarried(*this, engineLibrary);
    // The engine library is optional: when it is not carried, nothing is logged and the result is
    // unaffected.
    if (!engineSource.isEmpty()) {
      AddToLog(QString());
      LogCopyFile(engineSource, folder + engineLibrary, true);
    }

    const QString viewerLibrary = QStringLiteral("wPDFViewPlus04.dll");
    const QString viewerSource = ExtractCarried(*this, viewerLibrary);
    // Only the viewer library decides the outcome. When it is missing, the target is logged with
    // an unknown source and the answer is urtKo.
    if (viewerSource.isEmpty()) {
      AddToLog(QStringLiteral("Sour=? Dest=%1").arg(folder + viewerLibrary));
      result = urtKo;
    } else {
      AddToLog(QString());
      LogCopyFile(viewerSource, folder + viewerLibrary, true);
      result = urtOk;
    }
  } catch (const Error& error) {
    result = urtKo;
    ReportFailure(*this, kFailureName, error.message());
  }
  return result;
}

}  // namespace kelvaro
