/*
 * Turns the actions a dry run collected into French report lines, one per action, and sums them up
 * as a verdict and a closing line. ActionLine picks a sentence by the action's kind, and hands off
 * to Versions, ValueLine and ListLine for the kinds whose wording depends on which of before,
 * after and sameText are set. PlanLines and RollbackPlanLines both walk the actions in their
 * order. The rollback one rewords only the file writes, because there the file written back is the
 * one the update replaced. VerdictOf relies on CountChanges, and its verdict chooses the closing
 * line.
 */
#include "engine/plan_report.h"

#include <algorithm>

namespace kelvaro {
namespace {

using Kind = WorkstationAction::Kind;

// Opens the double quote that each ListLine sentence closes right after the list's name, so the
// name reads as "<name>" in the line.
const QString kListPrefix = QStringLiteral("Les paramètres pour l'impression : \"");
// Both line builders add this line directly after every FileInUse line.
const QString kInUseMayChange = QStringLiteral(
    "Si le programme qui l'utilise le libère avant la mise à jour, elle pourra le remplacer : la simulation ne peut "
    "pas le prévoir.");

// " (version 1.2.3.9 installée, version 2.0.0.0 dans la mise à jour)", with
// the parts that are known.
QString Versions(const WorkstationAction& a) {
  QStringList parts;
  if (!a.before.isEmpty()) parts << QStringLiteral("version %1 installée").arg(a.before);
  if (!a.after.isEmpty()) parts << QStringLiteral("version %1 dans la mise à jour").arg(a.after);
  return parts.isEmpty() ? QString() : QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString Quoted(const QString& text) { return QStringLiteral("« ") + text + QStringLiteral(" »"); }

QString ValueLine(const WorkstationAction& a) {
  // The tests check for null, not empty: a null after means the value goes, while an empty but
  // non-null after is a value set to empty text. The null after is tested first, so it wins even
  // when before is null too. An equal before and after is reported as already set, not as a
  // change.
  if (a.after.isNull()) return QStringLiteral("La valeur %1 serait supprimée.").arg(a.target);
  if (a.before.isNull()) return QStringLiteral("La valeur %1 serait créée : %2.").arg(a.target, Quoted(a.after));
  if (a.before == a.after) return QStringLiteral("La valeur %1 est déjà %2.").arg(a.target, Quoted(a.after));
  return QStringLiteral("La valeur %1 passerait de %2 à %3.").arg(a.target, Quoted(a.before), Quoted(a.after));
}

QString ListLine(const WorkstationAction& a) {
  const QString company = QStringLiteral(" (société %1)").arg(a.company);
  // An added list is named by after; an updated or current one is named by target, and sameText
  // tells the two updated wordings apart.
  if (a.kind == Kind::AddList)
    return kListPrefix + a.after + QStringLiteral("\" seraient ajoutés") + company + QLatin1Char('.');
  if (a.sameText) return kListPrefix + a.target + QStringLiteral("\" sont déjà à jour") + company + QLatin1Char('.');
  return kListPrefix + a.target + QStringLiteral("\" seraient mis à jour") + company + QLatin1Char('.');
}

QString ActionLine(const WorkstationAction& a) {
  switch (a.kind) {
    case Kind::ReplaceFile:
      return QStringLiteral("Le fichier %1 serait remplacé%2.").arg(a.target, Versions(a));
    case Kind::CopyFile:
      return QStringLiteral("Le fichier %1 serait remplacé par celui de la mise à jour.").arg(a.target);
    case Kind::CreateFile:
      return QStringLiteral("Le fichier %1 serait créé%2.").arg(a.target, Versions(a));
    case Kind::CreateFolder:
      return QStringLiteral("Le dossier %1 serait créé.").arg(a.target);
    case Kind::SetValue:
      return ValueLine(a);
    case Kind::DeleteKey:
      return QStringLiteral("La clé obsolète %1 serait supprimée.").arg(a.target);
    case Kind::AddList:
    case Kind::UpdateList:
      return ListLine(a);
    // detail carries the number of the interrupted run's changes, inserted as text.
    case Kind::UndoEarlierRun:
      return QStringLiteral(
                 "Une mise à jour précédente a été interrompue : ses %1 modification(s) seraient d'abord "
                 "défaites.")
          .arg(a.detail);
    case Kind::RestoreFile:
      return QStringLiteral("Le fichier %1 serait remis comme il était avant la mise à jour.").arg(a.target);
    case Kind::RemoveFile:
      return QStringLiteral("Le fichier %1, créé par la mise à jour, serait supprimé.").arg(a.target);
    case Kind::RemoveFolder:
      return QStringLiteral("Le dossier %1, créé par la mise à jour, serait supprimé.").arg(a.target);
    case Kind::RestoreValue:
      if (a.after.isNull())
        return QStringLiteral("La valeur %1, créée par la mise à jour, serait supprimée.").arg(a.target);
      return QStringLiteral("La valeur %1 reprendrait sa donnée d'avant la mise à jour : %2.").arg(a.target, Quoted(a.after));
    case Kind::RestoreKey:
      return QStringLiteral("La clé %1, supprimée par la mise à jour, serait recréée.").arg(a.target);
    case Kind::Question:
      // The question's CR LF pairs become spaces, so the question stays within this one line.
      return QStringLiteral("Question posée : %1 Réponse donnée : %2.")
          .arg(Quoted(QString(a.detail).replace(QStringLiteral("\r\n"), QStringLiteral(" "))), a.after);
    case Kind::KeepFile:
      return QStringLiteral("Le fichier %1 ne serait pas remplacé%2.").arg(a.target, Versions(a));
    case Kind::FileInUse:
      return QStringLiteral("Le fichier %1 ne peut pas être remplacé maintenant : %2").arg(a.target, a.detail);
    case Kind::Refused:
      return QStringLiteral("Le fichier %1 ne serait pas remplacé%2 : %3").arg(a.target, Versions(a), a.detail);
    case Kind::CompanyReached:
      return QStringLiteral("Connexion à la société %1 : possible.").arg(a.company);
    // These two kinds carry their whole sentence in detail, which is printed as it stands.
    case Kind::CompanyUnreachable:
      return a.detail;
    case Kind::Failure:
      return a.detail;
  }
  // Reached only for a kind value outside the listed enumerators, and gives an empty line.
  return {};
}

}  // namespace

PlanVerdict VerdictOf(const RunUpdateOutcome& planned) {
  // A run that failed, or whose result is urtKo, counts as a failure whatever changes it
  // collected. Otherwise the verdict depends only on whether at least one action changes
  // something.
  if (planned.failed || planned.result == urtKo) return PlanVerdict::WouldFail;
  return CountChanges(planned.actions) > 0 ? PlanVerdict::WouldChange : PlanVerdict::NoChange;
}

int CountChanges(const std::vector<WorkstationAction>& actions) {
  // Counts the actions whose changes() answers true; the plan's other lines, which have changes()
  // false, do not count.
  return int(std::count_if(actions.begin(), actions.end(), [](const WorkstationAction& a) { return a.changes(); }));
}

QString PlanTitleLine(const QString& title, const QDateTime& when) {
  // The format string ends the title with a space and another one is added, so two spaces separate
  // the title from the date. The line ends with CR LF. Qt's hh with no AM/PM marker gives the
  // 24-hour hour.
  return QStringLiteral("Simulation de la mise à jour : %1 ").arg(title) + QStringLiteral(" ") +
         when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + QStringLiteral("\r\n");
}

QStringList PlanLines(const std::vector<WorkstationAction>& actions) {
  QStringList lines;
  for (const WorkstationAction& action : actions) {
    lines << ActionLine(action);
    // The one thing a plan cannot foresee: whether the program that holds
    // the file lets it go before the run.
    if (action.kind == Kind::FileInUse) lines << kInUseMayChange;
  }
  return lines;
}

QStringList RollbackPlanLines(const std::vector<WorkstationAction>& actions) {
  QStringList lines;
  for (const WorkstationAction& action : actions) {
    // The file written is the one the update replaced: the versions are
    // the installed one and the one from before the update.
    if (action.kind == Kind::ReplaceFile || action.kind == Kind::CopyFile) {
      // Built like Versions, except that the after side is the version from before the update.
      // ReplaceFile and CopyFile therefore both get the restored wording, and a CopyFile with no
      // known versions gets no parentheses.
      QStringList versions;
      if (!action.before.isEmpty()) versions << QStringLiteral("version %1 installée").arg(action.before);
      if (!action.after.isEmpty()) versions << QStringLiteral("version %1 avant elle").arg(action.after);
      lines << QStringLiteral("Le fichier %1 serait remis comme il était avant la mise à jour%2.")
                   .arg(action.target, versions.isEmpty() ? QString()
                                                          : QStringLiteral(" (") + versions.join(QStringLiteral(", ")) +
                                                                QLatin1Char(')'));
      continue;
    }
    // Every other kind is worded as in an update's plan, including the RestoreFile to RestoreKey
    // kinds.
    lines << ActionLine(action);
    if (action.kind == Kind::FileInUse) lines << kInUseMayChange;
  }
  return lines;
}

// Covers the same three verdicts as PlanClosingLine, worded for taking the last update back.
// changes appears only in the WouldChange line.
QString RollbackPlanClosingLine(PlanVerdict verdict, int changes) {
  switch (verdict) {
    case PlanVerdict::NoChange:
      return QStringLiteral("La reprise de la dernière mise à jour ne modifierait rien sur ce poste.");
    case PlanVerdict::WouldChange:
      return QStringLiteral("La reprise de la dernière mise à jour ferait %1 modification(s) : rien n'a encore été "
                            "modifié.")
          .arg(changes);
    case PlanVerdict::WouldFail:
      return QStringLiteral("La reprise de la dernière mise à jour échouerait : rien n'a été modifié.");
  }
  // For a verdict value outside the three enumerators, which gives an empty line.
  return {};
}

QString PlanClosingLine(PlanVerdict verdict, int changes) {
  switch (verdict) {
    case PlanVerdict::NoChange:
      return QStringLiteral("La mise à jour ne modifierait rien sur ce poste.");
    case PlanVerdict::WouldChange:
      return QStringLiteral("La mise à jour ferait %1 modification(s) : rien n'a encore été modifié.").arg(changes);
    case PlanVerdict::WouldFail:
      return QStringLiteral("La mise à jour échouerait : rien n'a été modifié.");
  }
  return {};
}

}  // namespace kelvaro
