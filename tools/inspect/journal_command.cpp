// kelvaro-inspect journal [restore | forget [--yes] | last-update]: the
// changes an interrupted update left recorded in the installation's
// journal, their undoing on request (as the next update would do before it
// starts), and, once a person has looked at what could not be undone, the
// way out: forgetting the journal so that the next update goes on. Also the
// record of the last update that ended well, which a rollback takes back.
#include <QDateTime>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <memory>

#include "command_registry.h"
#include "engine/change_journal.h"
#include "engine/last_update_rollback.h"
#include "engine/workstation_actions.h"
#include "engine/workstation_unit.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support/installation_owner.h"
#include "support/system_errors.h"
#include "support/text.h"

namespace inspect {
namespace {

using kelvaro::JournalContents;
using kelvaro::JournalRecord;
using kelvaro::JournalState;

// The journal is a file its user can write: a control character in a path
// or a name is shown escaped, never sent to the terminal as it is.
QString Shown(const QString& text) {
  QString shown;
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
      shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      shown += c;
  }
  return shown;
}

QString Describe(const JournalRecord& r) {
  const QString root = r.root == 1 ? QStringLiteral("HKEY_LOCAL_MACHINE\\") : QStringLiteral("HKEY_CURRENT_USER\\");
  switch (r.kind) {
    case JournalRecord::Replace: return QStringLiteral("remplacé\t") + Shown(r.path);
    case JournalRecord::Create: return QStringLiteral("créé\t") + Shown(r.path);
    case JournalRecord::MakeFolder: return QStringLiteral("dossier créé\t") + Shown(r.path);
    case JournalRecord::Value:
      return QStringLiteral("valeur %1\t").arg(r.existed ? QStringLiteral("modifiée") : QStringLiteral("ajoutée")) +
             root + Shown(r.key) + QStringLiteral(" : ") + Shown(r.name);
    case JournalRecord::Tree: return QStringLiteral("clé supprimée\t") + root + Shown(r.key);
    case JournalRecord::About:
      return (r.rollback ? QStringLiteral("reprise de\t") : QStringLiteral("mise à jour\t")) + Shown(r.path) +
             QStringLiteral(" (") + Shown(r.product) + QLatin1Char(')');
    case JournalRecord::Written: return QStringLiteral("écrit\t") + Shown(r.path);
    case JournalRecord::Damaged: return QStringLiteral("illisible\t") + Shown(r.problem);
    case JournalRecord::Keep: return QStringLiteral("conservé\tles modifications sont acquises");
    case JournalRecord::Begin: break;
  }
  return {};
}

QString When(const JournalContents& journal) {
  for (const JournalRecord& r : journal.records) {
    if (r.kind == JournalRecord::Begin)
      return QDateTime::fromSecsSinceEpoch(r.when).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
  }
  return QStringLiteral("?");
}

QString VersionOf(const QString& file) {
  const QString version = kelvaro::FileVersionText(file);
  return version.isEmpty() ? QStringLiteral("sans version") : version;
}

// The last update that ended well, which kelvaro-update-batch --rollback
// takes back: when it ran, which update, each file it replaced with its
// version before and after, and the disk its kept files hold.
int ShowLastUpdate() {
  const JournalContents last = kelvaro::ReadJournalFile(kelvaro::LastUpdatePath());
  if (last.state == JournalState::None) {
    Out(QStringLiteral("Aucune mise à jour à reprendre : pas d'enregistrement de la dernière mise à jour."));
    return 0;
  }
  if (last.state != JournalState::Kept) {
    Out(QStringLiteral("Dernière mise à jour\tenregistrement illisible : ") +
        Shown(last.problems.join(QStringLiteral(" ; "))));
    return 1;
  }
  Out(QStringLiteral("Dernière mise à jour\t") + Shown(kelvaro::LastUpdateName(last)) + QStringLiteral(" (") +
      Shown(kelvaro::LastUpdateProduct(last)) + QLatin1Char(')'));
  Out(QStringLiteral("Date\t") + When(last));
  qint64 held = 0;
  for (const JournalRecord& r : last.records) {
    if (r.kind == JournalRecord::Replace) {
      const QString kept = kelvaro::LastPathOf(r.path);
      Out(QStringLiteral("remplacé\t") + Shown(r.path) + QStringLiteral("\t") + VersionOf(kept) +
          QStringLiteral(" -> ") + VersionOf(r.path));
      held += QFileInfo(QString::fromStdString(platform::ToNativePath(kelvaro::toW(kept)))).size();
    } else if (r.kind == JournalRecord::Create) {
      Out(QStringLiteral("créé\t") + Shown(r.path) + QStringLiteral("\t") + VersionOf(r.path));
    }
  }
  Out(QStringLiteral("Disque occupé\t%1 Mo (les fichiers remplacés, gardés pour la reprendre)")
          .arg(double(held) / 1048576.0, 0, 'f', 1));
  Out(QStringLiteral("Pour la reprendre\tkelvaro-update-batch --rollback (--dry-run pour voir ce qui serait fait)"));
  return 0;
}

int ShowSummary(const QStringList&) {
  const JournalContents last = kelvaro::ReadJournalFile(kelvaro::LastUpdatePath());
  if (last.state == JournalState::Kept) {
    Out(QStringLiteral("Dernière mise à jour\t") + Shown(kelvaro::LastUpdateName(last)) + QStringLiteral(" du ") +
        When(last) + QStringLiteral(", peut être reprise (kelvaro-inspect journal last-update)"));
  }
  const JournalContents journal = kelvaro::ReadJournalFile();
  switch (journal.state) {
    case JournalState::None: Out(QStringLiteral("Journal des modifications\taucun")); break;
    case JournalState::Kept:
      Out(QStringLiteral("Journal des modifications\tmodifications acquises, fichiers conservés à supprimer"));
      break;
    case JournalState::Open:
    case JournalState::Damaged:
      Out(QStringLiteral("Journal des modifications\tune mise à jour interrompue a laissé %1 modification(s) à "
                         "défaire%2 (kelvaro-inspect journal)")
              .arg(journal.changes)
              .arg(journal.state == JournalState::Damaged ? QStringLiteral(", journal endommagé") : QString()));
      break;
  }
  return 0;
}

// Another program works on the journal, or the installation is another
// user's: nothing is done. The exit code, or 0 to go on.
int Refusal(std::unique_ptr<platform::InstanceLock>* lock) {
  if (const QString refusal = kelvaro::ForeignInstallationRefusal(); !refusal.isEmpty()) {
    Err(QStringLiteral("ERREUR : ") + refusal);
    return kelvaro::kExitForeignInstallation;
  }
  *lock = platform::CreateInstanceLock(kelvaro::kJournalLockName);
  if (*lock && (*lock)->alreadyExists()) {
    Err(QStringLiteral("ERREUR : une mise à jour est en cours dans cette installation."));
    return 1;
  }
  return 0;
}

int Restore() {
  std::unique_ptr<platform::InstanceLock> lock;
  if (const int refused = Refusal(&lock)) return refused;
  const kelvaro::RestoreOutcome outcome = kelvaro::RestoreUnfinishedUnit();
  const QString report = kelvaro::RestoreReport(outcome, true);
  Out(report.isEmpty() ? QStringLiteral("Aucune mise à jour interrompue à défaire.") : report);
  return outcome.complete ? 0 : 1;
}

bool Confirmed() {
  std::fputs("Oublier ce journal ? Ce qu'il reste à défaire ne le sera plus. (oui/non) ", stdout);
  std::fflush(stdout);
  QTextStream in(stdin);
  const QString answer = in.readLine().trimmed().toLower();
  return answer == QStringLiteral("oui") || answer == QStringLiteral("o");
}

// The way out once a person has looked: the journal goes, what it still
// recorded stays as it is, and the next update goes on.
int Forget(bool yes) {
  std::unique_ptr<platform::InstanceLock> lock;
  if (const int refused = Refusal(&lock)) return refused;
  const JournalContents journal = kelvaro::ReadJournalFile();
  if (journal.state == JournalState::None) {
    Out(QStringLiteral("Aucun journal des modifications à oublier."));
    return 0;
  }
  for (const JournalRecord& r : journal.records) {
    if (const QString line = Describe(r); !line.isEmpty()) Out(line);
  }
  if (!yes && !Confirmed()) {
    Out(QStringLiteral("Journal conservé."));
    return 1;
  }
  if (!kelvaro::RemoveJournal()) {
    Err(QStringLiteral("ERREUR : ") + kelvaro::JournalPath() + QStringLiteral(" : ") +
        kelvaro::LastErrorText().simplified());
    return 1;
  }
  Out(QStringLiteral("Journal oublié : la prochaine mise à jour peut être lancée. Les fichiers « .kelvaro-kept » "
                     "restés dans l'installation peuvent être supprimés."));
  return 0;
}

int Journal(const QStringList& args) {
  if (args == QStringList{QStringLiteral("restore")}) return Restore();
  if (args == QStringList{QStringLiteral("last-update")}) return ShowLastUpdate();
  if (args == QStringList{QStringLiteral("forget")}) return Forget(false);
  if (args == QStringList{QStringLiteral("forget"), QStringLiteral("--yes")}) return Forget(true);
  if (!args.isEmpty()) {
    Err(QStringLiteral("usage: kelvaro-inspect journal [restore | forget [--yes] | last-update]"));
    return 2;
  }
  const JournalContents journal = kelvaro::ReadJournalFile();
  if (journal.state == JournalState::None) {
    Out(QStringLiteral("Aucune mise à jour interrompue : pas de journal des modifications."));
    return 0;
  }
  Out(QStringLiteral("Journal\t") + kelvaro::JournalPath());
  if (journal.records.empty()) {
    for (const QString& problem : journal.problems) Out(QStringLiteral("illisible\t") + Shown(problem));
    return 1;
  }
  // The last change first, as undoing goes.
  for (auto r = journal.records.rbegin(); r != journal.records.rend(); ++r) {
    if (const QString line = Describe(*r); !line.isEmpty()) Out(line);
  }
  return 0;
}

const InspectCommand kJournalSection("", "", "whether an interrupted update left changes to undo", ShowSummary, 10);
const InspectCommand kJournal("journal", "journal [restore | forget [--yes] | last-update]",
                              "the changes an interrupted update left recorded, the last first; with restore, "
                              "undoes them as the next update would before it starts; with forget (after a "
                              "person has looked), removes the journal so that the next update goes on; with "
                              "last-update, the last update that ended well, which kelvaro-update-batch "
                              "--rollback takes back: when it ran, which update, the versions before and after, "
                              "and the disk it holds",
                              Journal);

}  // namespace
}  // namespace inspect
