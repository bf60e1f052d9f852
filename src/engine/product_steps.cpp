/*
 * Builds the product routines' shared steps from the engine's carried resources, its copy-and-log
 * call and the Changes() and User() seams. Carried files are extracted to temporary files and
 * copied to Folder + Name; the required variants raise before copying. Each failure goes to both
 * the engine's report and the run's actions with the same text. The checks tell the user and
 * answer false, unreadable versions raise, and registry failures become urtWarning.
 */
#include "engine/product_steps.h"

#include "engine/file_in_use.h"
#include "engine/resource_file.h"
#include "engine/windows_installer.h"
#include "engine/workstation_actions.h"
#include "platform/files.h"
#include "products/product_paths.h"
#include "support/change_seam.h"
#include "support/errors.h"
#include "support/registry_access.h"
#include "support/system_errors.h"
#include "support/user_seam.h"

namespace kelvaro {
namespace {

const QString kCannotFind = QStringLiteral("Cannot find ");
const QString kUnknownVersion = QStringLiteral("Version du fichier inconnue ou incompatible.");
const QString kContactKelvaro = QStringLiteral("Mise à jour impossible, merci de contacter Kelvaro.");

// Shared by the failure report entries and the in-use message, so both name the file the same way.
QString FailureHeading(const QString& Name) {
  return QStringLiteral("Une erreur s'est produite lors de la mise à jour du %1").arg(Name);
}

struct FileVersion {
  uint16_t part[4] = {0, 0, 0, 0};
};

// Throws instead of returning zeros, so a file without a readable version stops the routine rather
// than passing as version 0.
FileVersion RequireVersion(TdmUpdateCommon& engine, const QString& FileName) {
  FileVersion version;
  if (!engine.installer().GetFileVersion(FileName, version.part[0], version.part[1], version.part[2],
                                         version.part[3])) {
    throw Error(FileName + QStringLiteral("\r\n") + kUnknownVersion);
  }
  return version;
}

}  // namespace

// Each call extracts again to a name from BuildTempFilename. An empty path means the update does
// not carry Name.
QString ExtractCarried(TdmUpdateCommon& engine, const QString& Name) {
  return ExtractResourceFile(Name, engine.BuildTempFilename(QStringLiteral("Update")));
}

QString ExtractRequired(TdmUpdateCommon& engine, const QString& Name) {
  const QString path = ExtractCarried(engine, Name);
  if (path.isEmpty()) throw Error(kCannotFind + Name);
  return path;
}

void CopyOptional(TdmUpdateCommon& engine, const QString& Name, const QString& Folder) {
  const QString path = ExtractCarried(engine, Name);
  if (!path.isEmpty()) engine.LogCopyFile(path, Folder + Name, true);
}

// The installed file is tested first, so nothing is extracted for a companion the installation
// lacks.
void CopyOptionalIfInstalled(TdmUpdateCommon& engine, const QString& Name, const QString& Folder) {
  if (FileExists(Folder + Name)) CopyOptional(engine, Name, Folder);
}

void CopyRequired(TdmUpdateCommon& engine, const QString& Name, const QString& Folder) {
  engine.LogCopyFile(ExtractRequired(engine, Name), Folder + Name, true);
}

QString FailureText(const QString& Name, const QString& Message) {
  return FailureHeading(Name) + QStringLiteral("\r\n") + Message;
}

void ReportFailure(TdmUpdateCommon& engine, const QString& Name, const QString& Message) {
  engine.AddToLog(FailureText(Name, Message));
  Changes().Note(FailureAction(Name, FailureText(Name, Message)));
}

// Both a false answer and a raised Error are caught here and turned into a reason, so the caller
// never sees an exception.
TUpdateResultType RegisterProgramPath(TdmUpdateCommon& engine, const QString& Product, const QString& Path) {
  QString reason;
  try {
    if (SetProductProgramPath(Product, Path)) return urtOk;
    reason = LastRegistryWriteFailure();
  } catch (const Error& error) {
    reason = error.message();
  }
  if (reason.isEmpty()) reason = QStringLiteral("raison inconnue");
  // simplified() folds line breaks inside the reason, which keeps the entry on one report line.
  engine.AddToLog(QStringLiteral("Le chemin %1 n'a pas pu être enregistré dans %2 : %3\r\n")
                      .arg(Path, ProductProgramPathEntry(Product), reason.simplified()));
  return urtWarning;
}

// Ranked by severity, and urtUnknown ranks lowest, so any known outcome beats it. Ties keep a.
// Example: WorseOutcome(urtOk, urtWarning) compares 1 with 2 and answers urtWarning.
TUpdateResultType WorseOutcome(TUpdateResultType a, TUpdateResultType b) {
  auto rank = [](TUpdateResultType r) {
    switch (r) {
      case urtKo: return 4;
      case urtNot: return 3;
      case urtWarning: return 2;
      case urtOk: return 1;
      case urtUnknown: break;
    }
    return 0;
  };
  return rank(a) >= rank(b) ? a : b;
}

QString ProgramMissingLine(const QString& Product, const QString& Expected) {
  if (!Expected.isEmpty()) return QStringLiteral("Le programme %1 n'existe pas.").arg(Expected);
  const QString entry = ProductProgramPathEntry(Product);
  if (entry.isEmpty()) return QStringLiteral("Le programme de %1 n'est pas enregistré.").arg(Product);
  return QStringLiteral("La valeur %1, qui indique le programme, n'existe pas.").arg(entry);
}

// Missing is written whenever the registered root is absent or does not exist, so it must not be
// null. A registered root that does not exist is reported without searching the drives.
QString FindProductsRoot(TdmUpdateCommon& engine, const QString& FolderName, QStringList* Missing) {
  QString root = GetProductsRootFolder();
  if (root.isEmpty()) {
    *Missing << ProductsRootMissingLine();
    QString found;
    engine.FindProductFolder(FolderName, found);
    root = AppendBackslashIfNotEmpty(found);
    if (!DirectoryExists(root)) *Missing << FolderSearchMissingLine(FolderName);
  } else if (!DirectoryExists(root)) {
    *Missing << ProductsRootMissingLine();
  }
  return DirectoryExists(root) ? root : QString();
}

// Empty reasons, such as the search line when exactly one folder was found, are dropped before the
// heading is prepended.
TUpdateResultType ReportMissingInstallation(TdmUpdateCommon& engine, const QString& Product, QStringList Lines) {
  Lines.removeAll(QString());
  Lines.prepend(QStringLiteral("%1 n'a pas été trouvé sur ce poste :").arg(Product));
  const QString text = Lines.join(QStringLiteral("\r\n"));
  engine.AddToLog(text);
  Changes().Note(FailureAction(Product, text));
  return urtKo;
}

// A cancelled dialog empties Installed. The answer is true only when the chosen path exists.
bool AskForMissingProgram(const QString& Expected, QString& Installed) {
  ShowErrorMessage(QStringLiteral("Programme %1 pas trouvé.").arg(Expected) + QStringLiteral(" ") +
                   QStringLiteral("Veuillez indiquer son emplacement."));
  QString chosen;
  Installed = User().OpenFile(QString(), QString(), QString(), &chosen) ? chosen : QString();
  return FileExists(Installed);
}

int InstalledMajorVersion(TdmUpdateCommon& engine, const QString& FileName) {
  return RequireVersion(engine, FileName).part[0];
}

// Both versions are read before the drive type is checked, so a missing version raises even from a
// CD-ROM.
bool PassesVersionGate(TdmUpdateCommon& engine, const QString& Carried, const QString& Installed, int Major) {
  const FileVersion carried = RequireVersion(engine, Carried);
  const FileVersion installed = RequireVersion(engine, Installed);
  // A change of major version needs the maker's help, except from the
  // product's CD-ROM, which carries everything the new version needs.
  if (engine.GetSourceDriveType() != platform::kDriveCdrom && installed.part[0] == Major &&
      carried.part[0] > Major) {
    // The refusal is noted with both version texts, then logged and shown; the installed program
    // is not touched.
    MessageBeep(BeepType::Exclamation);
    WorkstationAction refused;
    refused.kind = WorkstationAction::Kind::Refused;
    refused.target = Installed;
    refused.before = FileVersionText(Installed);
    refused.after = FileVersionText(Carried);
    refused.detail = kContactKelvaro;
    Changes().Note(refused);
    engine.AddToLog(QStringLiteral("\r\n") + kContactKelvaro);
    ShowPlainMessage(kContactKelvaro);
    return false;
  }
  return true;
}

bool FileIsFree(const QString& FileName) {
  const int code = FileInUseError(FileName);
  // Zero from FileInUseError means the file is free; any other code is noted and shown below.
  if (code == 0) return true;
  Changes().Note(InUseAction(FileName, uint32_t(code)));
  // The system text is shown as the system gives it: it usually ends with a
  // line break, which puts the code on a line of its own.
  ShowPlainMessage(FailureHeading(FileName) + QStringLiteral("\r\n") + SystemErrorText(uint32_t(code)) +
                   QStringLiteral(" (") + QString::number(code) + QLatin1Char(')'));
  return false;
}

}  // namespace kelvaro
