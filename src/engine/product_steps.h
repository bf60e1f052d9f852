// The steps every product routine is built from: carried files extracted to
// temporary files, companions copied, the missing program pointed at, the
// version gate, the file-in-use test, and the failure line of the report.
//
// What this promises when things go wrong: a required carried file that the
// update does not carry raises "Cannot find " + its name before anything is
// copied; a copy that fails raises the report's copy error (source, target
// and system text); the checks show their message and answer false, so the
// routine stops before touching the installed program.
#pragma once

#include <QString>
#include <QStringList>

#include "engine/update_common.h"

namespace kelvaro {

// The carried file Name written to a fresh temporary file: its path, or
// empty when the update does not carry it.
QString ExtractCarried(TdmUpdateCommon& engine, const QString& Name);
// Same, raising "Cannot find " + Name when it is not carried.
QString ExtractRequired(TdmUpdateCommon& engine, const QString& Name);

// Copies the carried file Name to Folder + Name when it is carried.
void CopyOptional(TdmUpdateCommon& engine, const QString& Name, const QString& Folder);
// Same, only when Folder + Name is already installed.
void CopyOptionalIfInstalled(TdmUpdateCommon& engine, const QString& Name, const QString& Folder);
// Copies it, raising "Cannot find " + Name when it is not carried.
void CopyRequired(TdmUpdateCommon& engine, const QString& Name, const QString& Folder);

// The report entry of a routine that failed while working on Name.
QString FailureText(const QString& Name, const QString& Message);
void ReportFailure(TdmUpdateCommon& engine, const QString& Name, const QString& Message);

// Registers Path as the product's program. A registration that fails is
// never silent: one report line names the registry entry and the reason,
// and the answer is urtWarning (the files are in place, but the product may
// not find its new program); urtOk otherwise.
TUpdateResultType RegisterProgramPath(TdmUpdateCommon& engine, const QString& Product, const QString& Path);
// The worse of two outcomes of one routine: failed, then declined, then
// done with warnings, then done.
TUpdateResultType WorseOutcome(TUpdateResultType a, TUpdateResultType b);

// Why FindProductFolder(FolderName) found nothing, as a line of the report:
// the drives searched without one, or the folders found when there are
// several to choose from. Empty when there is exactly one.
QString FolderSearchMissingLine(const QString& FolderName);

// The line of the report for a program not found where the registry puts it
// (Expected), or for a program the registry does not name (Expected empty).
QString ProgramMissingLine(const QString& Product, const QString& Expected);

// A routine that found no installation says what it looked for and did not
// find (the lines above), in the report and among the run's actions, so
// that a plan says it too; urtKo.
TUpdateResultType ReportMissingInstallation(TdmUpdateCommon& engine, const QString& Product, QStringList Lines);

// The products' common root (GetProductsRootFolder), searched on the drives
// as FolderName when no product registers it: an existing folder with a
// trailing backslash, or empty with what was looked for in *Missing.
QString FindProductsRoot(TdmUpdateCommon& engine, const QString& FolderName, QStringList* Missing);

// The user is told that Expected is missing and may point at the program;
// true when Installed then names an existing file.
bool AskForMissingProgram(const QString& Expected, QString& Installed);

// False, after telling the user and the report, when the updater runs from a
// hard disk and would move an installed major version Major to a later one.
// Raises "<path>\r\nVersion du fichier inconnue ou incompatible." when either
// file has no version.
bool PassesVersionGate(TdmUpdateCommon& engine, const QString& Carried, const QString& Installed, int Major);

// The installed major version; raises as above when the file has none.
int InstalledMajorVersion(TdmUpdateCommon& engine, const QString& FileName);

// False, after a message naming the file and the system's reason, when
// FileName is in use or cannot be written.
bool FileIsFree(const QString& FileName);

}  // namespace kelvaro
