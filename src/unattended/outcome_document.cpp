/*
 * Turns a RunRecord into the outcome document. OutcomeName maps exit codes to outcome words, while
 * CompanyObject and ActionObject build the per-company and per-action objects. OutcomeDocument
 * assembles them, and WriteOutcomeDocument serialises the result and writes it through QSaveFile.
 */
#include "unattended/outcome_document.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>

#include "unattended/unattended_run.h"

namespace unattended {
namespace {

// A dry run uses its own words only for the three plan codes; other codes fall through to the run
// words, so a busy dry run reads "busy". Any unknown code reads "failed".
QString OutcomeName(int exitCode, bool dryRun) {
  if (dryRun) {
    switch (exitCode) {
      case kExitOk: return QStringLiteral("no-change");
      case kExitWouldChange: return QStringLiteral("would-change");
      case kExitWouldFail: return QStringLiteral("would-fail");
      default: break;
    }
  }
  switch (exitCode) {
    case kExitOk: return QStringLiteral("ok");
    case kExitFailed: return QStringLiteral("failed");
    case kExitDeclined: return QStringLiteral("declined");
    case kExitWarning: return QStringLiteral("warning");
    case kExitNothingDone: return QStringLiteral("nothing-done");
    case kExitBusy: return QStringLiteral("busy");
    case kExitUsage: return QStringLiteral("not-run");
  }
  return QStringLiteral("failed");
}

QJsonObject CompanyObject(const kelvaro::CompanyListsOutcome& company) {
  return {{QStringLiteral("company"), company.company},
          {QStringLiteral("added"), QJsonArray::fromStringList(company.added)},
          {QStringLiteral("updated"), QJsonArray::fromStringList(company.updated)},
          {QStringLiteral("failures"), QJsonArray::fromStringList(company.failures)}};
}

QJsonObject ActionObject(const kelvaro::WorkstationAction& action) {
  QJsonObject object{{QStringLiteral("action"), kelvaro::ActionKindName(action.kind)},
                     {QStringLiteral("target"), action.target},
                     {QStringLiteral("change"), action.changes()}};
  if (!action.company.isEmpty()) object.insert(QStringLiteral("company"), action.company);
  // A set-value action always carries "before", with null when the value was not set; other kinds
  // carry it only when it is non-empty. A null string becomes JSON null, while an empty one
  // becomes "".
  if (action.kind == kelvaro::WorkstationAction::Kind::SetValue || !action.before.isEmpty())
    object.insert(QStringLiteral("before"), action.before.isNull() ? QJsonValue() : QJsonValue(action.before));
  // Set-value and restore-value always carry "after", with null for a removed value; other kinds
  // carry it only when it is non-empty.
  if (action.kind == kelvaro::WorkstationAction::Kind::SetValue || action.kind == kelvaro::WorkstationAction::Kind::RestoreValue)
    object.insert(QStringLiteral("after"), action.after.isNull() ? QJsonValue() : QJsonValue(action.after));
  else if (!action.after.isEmpty())
    object.insert(QStringLiteral("after"), action.after);
  if (!action.detail.isEmpty()) object.insert(QStringLiteral("detail"), action.detail);
  // Only update-list actions report whether the stored text is already the carried one.
  if (action.kind == kelvaro::WorkstationAction::Kind::UpdateList)
    object.insert(QStringLiteral("sameText"), action.sameText);
  return object;
}

}  // namespace

QJsonDocument OutcomeDocument(const RunRecord& record) {
  QJsonArray messages;
  for (const ShownMessage& message : record.messages)
    messages.append(QJsonObject{{QStringLiteral("kind"), message.kind}, {QStringLiteral("text"), message.text}});
  QJsonArray companies;
  for (const kelvaro::CompanyListsOutcome& company : record.companies) companies.append(CompanyObject(company));
  const QJsonObject workstation{{QStringLiteral("undone"), record.undone},
                                {QStringLiteral("notRestored"), QJsonArray::fromStringList(record.notRestored)},
                                {QStringLiteral("earlierRunUndone"), record.earlierRunUndone}};
  QJsonArray actions;
  for (const kelvaro::WorkstationAction& action : record.actions) actions.append(ActionObject(action));
  QJsonObject document{{QStringLiteral("update"), record.update},
                       {QStringLiteral("outcome"), OutcomeName(record.exitCode, record.dryRun)},
                       {QStringLiteral("exitCode"), record.exitCode},
                       {QStringLiteral("report"), QJsonArray::fromStringList(record.reportLines)},
                       {QStringLiteral("messages"), messages},
                       {QStringLiteral("companies"), companies},
                       {QStringLiteral("workstation"), workstation},
                       {QStringLiteral("actions"), actions},
                       {QStringLiteral("dryRun"), record.dryRun},
                       {QStringLiteral("rollback"), record.rollback}};
  // The planned outcome is named with run words, so a planned kExitOk reads "ok" rather than
  // "no-change".
  if (record.dryRun) document.insert(QStringLiteral("plannedOutcome"), OutcomeName(record.plannedExitCode, false));
  // The key is always present, and is null when no program was found.
  document.insert(QStringLiteral("program"), record.program ? QJsonValue(QJsonObject{
                                                                  {QStringLiteral("file"), record.program->file},
                                                                  {QStringLiteral("before"), record.program->before},
                                                                  {QStringLiteral("after"), record.program->after}})
                                                            : QJsonValue());
  return QJsonDocument(document);
}

bool WriteOutcomeDocument(const QString& path, const RunRecord& record, QString* error) {
  QSaveFile file(path);
  const QByteArray bytes = OutcomeDocument(record).toJson(QJsonDocument::Indented);
  // Any failed step returns QSaveFile's error; a file that is never committed is discarded, so an
  // existing document at path is left as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace unattended
