#include "engine/update_run.h"

#include <exception>
#include <iterator>
#include <optional>
#include <utility>

#include "engine/journal_playback.h"
#include "engine/last_update_rollback.h"
#include "engine/product_steps.h"
#include "engine/restored_installation.h"
#include "engine/update_common.h"
#include "engine/workstation_actions.h"
#include "engine/workstation_plan.h"
#include "engine/workstation_unit.h"
#include "platform/system.h"
#include "printlists/company_list.h"
#include "support/errors.h"
#include "support/installation_view.h"
#include "support/text.h"
#include "support/user_seam.h"

namespace kelvaro {
namespace {

// Every table name followed by CR LF: a line is accepted when it occurs in
// this text, with exact case, so a line holding only the start of a name
// passes here and is skipped at run time.
QString KnownProductNames() {
  QString known;
  for (int row = 1; row < kProductCount; ++row) known += QString::fromLatin1(ProductTable[row]) + QStringLiteral("\r\n");
  return known;
}

}  // namespace

ProductListStatus SelectProductNames(const QStringList& lines, const std::function<bool()>& clientGate,
                                     QStringList* names) {
  names->clear();
  const QString known = KnownProductNames();
  for (const QString& line : lines) {
    if (line.isEmpty() || !known.contains(line, Qt::CaseSensitive)) continue;
    if (names->contains(line, Qt::CaseInsensitive)) continue;
    if (ProductFromName(line) == antWKS && clientGate && !clientGate()) {
      names->clear();
      return ProductListStatus::ClientRefused;
    }
    names->append(line);
  }
  return ProductListStatus::Loaded;
}

ProductListStatus LoadProductList(TdmUpdateCommon& engine, const std::function<bool()>& clientGate,
                                  QStringList* names) {
  QStringList lines;
  if (engine.LoadResourceFileList(QStringLiteral("Updates.txt"), lines) == 0) {
    names->clear();
    return ProductListStatus::Missing;
  }
  return SelectProductNames(lines, clientGate, names);
}

QString UpdateTitleLine(const QString& title, const QDateTime& when) {
  return QStringLiteral("Mise à jour : %1 ").arg(title) + QStringLiteral(" ") +
         when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + QStringLiteral("\r\n");
}

QString OutcomeMessage(TUpdateResultType result) {
  switch (result) {
    case urtOk: return QStringLiteral("La mise à jour est terminée avec succès.");
    case urtKo: return QStringLiteral("La mise à jour a échouée !");
    case urtNot: return QStringLiteral("La mise à jour n'a pas été effectuée.");
    case urtWarning: return QStringLiteral("La mise à jour a été effectuée mais avec des avertissements !");
    case urtUnknown: break;
  }
  return {};
}

TUpdateResultType RunProductRoutine(TdmUpdateCommon& engine, TAppNameType type) {
  engine.SetAppNameType(type);
  switch (type) {
    case antWKS:
    case antWKR: return engine.UpdateSorbano();
    case antTorvida: return engine.UpdateTorvida();
    case antPastrel: return engine.UpdatePastrel();
    case antNimbaro: return engine.UpdateNimbaro();
    case antBrevani: return engine.UpdateBrevani();
    case antSolmira:
    case antFinance: return engine.UpdateSolmiraFinance(type);
    case antQRV: return engine.UpdateQRV();
    case antCommon: return engine.UpdateCommon();
    case antImagora: return engine.UpdateImagora();
    case antUnknown:
    case antPDFDLL:
    case antFerrolune:
    case antZRT:
    case antBureaulin: break;
  }
  return urtUnknown;
}

namespace {

// Re-enables the window's actions however the routine ends.
class ActionsDisabled {
 public:
  explicit ActionsDisabled(const RunUpdateHooks& hooks) : hooks_(hooks) {
    if (hooks_.setActionsEnabled) hooks_.setActionsEnabled(false);
  }
  ~ActionsDisabled() {
    if (hooks_.setActionsEnabled) hooks_.setActionsEnabled(true);
  }
  ActionsDisabled(const ActionsDisabled&) = delete;
  ActionsDisabled& operator=(const ActionsDisabled&) = delete;

 private:
  const RunUpdateHooks& hooks_;
};

// Raises the report's line when the update fails its check.
void CheckBeforeRoutine(TdmUpdateCommon& engine, const UpdateTrust& trust) {
  const UpdateCheck check = trust.checked ? *trust.checked : VerifyUpdate(trust.trustedKey);
  if (trust.reportSignature) engine.AddToLog(SignatureLine(check) + QStringLiteral("\r\n"));
}

// What the run's handler does with an error that reached it: said once,
// written to the report with the failed outcome; undoneLines (the undo's
// report) between the two.
void ReportFailure(TdmUpdateCommon& engine, const QString& message, RunUpdateOutcome* outcome,
                   const QString& undoneLines = QString()) {
  outcome->failed = true;
  outcome->result = urtKo;
  outcome->errorMessage = message;
  outcome->actions.push_back(FailureAction(QString(), message));
  ShowErrorMessage(message);
  const QString gap = QStringLiteral("\r\n\r\n");
  engine.AddToLog(message + gap + (undoneLines.isEmpty() ? QString() : undoneLines + gap) + OutcomeMessage(urtKo));
}

const QString kNotStarted = QStringLiteral(
    "La mise à jour n'est pas lancée tant que l'installation n'est pas remise dans son état d'avant la mise à jour "
    "interrompue.");

void AppendActions(RunUpdateOutcome* outcome, std::vector<WorkstationAction> actions) {
  outcome->actions.insert(outcome->actions.end(), std::make_move_iterator(actions.begin()),
                          std::make_move_iterator(actions.end()));
}

// The undo of an interrupted earlier run as a run lists it, and its plan
// too: a heading with how many changes it puts back, each of them, and,
// when it could not be completed, the failure that keeps this run from
// starting.
std::vector<WorkstationAction> EarlierRunActions(const RestoreOutcome& earlier) {
  std::vector<WorkstationAction> actions;
  if (!earlier.found && earlier.complete) return actions;
  WorkstationAction heading;
  heading.kind = WorkstationAction::Kind::UndoEarlierRun;
  heading.target = JournalPath();
  heading.detail = QString::number(earlier.actions.size());
  actions.push_back(heading);
  actions.insert(actions.end(), earlier.actions.begin(), earlier.actions.end());
  if (!earlier.complete)
    actions.push_back(FailureAction(JournalPath(), RestoreReport(earlier, true) + QStringLiteral("\r\n") + kNotStarted));
  return actions;
}

// A run that cannot start, for what an earlier run left.
void StopBeforeRoutine(const RestoreOutcome& earlier, RunUpdateOutcome* outcome) {
  outcome->notRestored = earlier.failures;
  outcome->failed = true;
  outcome->result = urtKo;
}

// What the program's start undid, until the run reports it.
RestoreOutcome& PendingEarlierRun() {
  static RestoreOutcome pending;
  return pending;
}

// Undoes what an interrupted earlier run left, before this run changes
// anything; false when that could not be done whole: the installation is
// then neither the old nor the new, and this run must not build on it.
bool RestoreEarlierRun(TdmUpdateCommon& engine, RunUpdateOutcome* outcome) {
  RestoreOutcome earlier = RestoreUnfinishedUnit();
  // Nothing (left) to undo now: what the start undid, if anything, is
  // what this run reports.
  if (!earlier.found && earlier.complete) earlier = std::exchange(PendingEarlierRun(), RestoreOutcome{});
  const QString lines = RestoreReport(earlier, true);
  if (!lines.isEmpty()) engine.AddToLog(lines);
  AppendActions(outcome, EarlierRunActions(earlier));
  outcome->restoredEarlierRun = earlier.found && earlier.complete;
  if (earlier.complete) return true;
  StopBeforeRoutine(earlier, outcome);
  engine.AddToLog(kNotStarted);
  return false;
}

// The plan of that undo, from journal (read here), without undoing
// anything; false when the undo could not be completed: the run would
// stop there.
bool PlanEarlierRun(JournalContents* journal, RunUpdateOutcome* outcome) {
  *journal = ReadJournalFile();
  const RestoreOutcome earlier = PreviewJournal(*journal);
  AppendActions(outcome, EarlierRunActions(earlier));
  if (earlier.complete) return true;
  StopBeforeRoutine(earlier, outcome);
  return false;
}

// The routine failed: every change of its unit undone; the report's lines
// for it.
QString UndoAfterFailure(WorkstationUnit& unit, RunUpdateOutcome* outcome) {
  const RestoreOutcome undone = unit.Undo();
  if (!undone.found && undone.complete) return {};
  outcome->undone = undone.complete;
  outcome->notRestored = undone.failures;
  return RestoreReport(undone, false);
}

// An error that leaves the routine, with the report's lines of the undo
// that followed it.
struct RoutineFailure {
  std::exception_ptr error;
  QString undoneLines;
};

// A file step that failed whatever the routine made of it: named in the
// report when the routine did not, and the run fails.
template <typename Door>
void FailForStep(TdmUpdateCommon& engine, Door& door, RunUpdateOutcome* outcome) {
  outcome->result = urtKo;
  const std::optional<FailedStep>& step = door.failedStep();
  if (!step || step->reported) return;
  const QString text = FailureText(step->target, step->reason);
  engine.AddToLog(text);
  door.Note(FailureAction(step->target, text));
}

// Runs the routine of type through door, the obsolete company key first
// (a change like the others). Whether a file step failed, a routine
// stopped at its print-list stage included.
template <typename Door>
void RunThroughDoor(TdmUpdateCommon& engine, TAppNameType type, Door& door, RunUpdateOutcome* outcome) {
  ScopedChanges scope(&door);
  try {
    TFMultiSte::RemoveObsoleteMultiSiteKey();
    outcome->result = RunProductRoutine(engine, type);
  } catch (const ChangesCannotStand&) {
    FailForStep(engine, door, outcome);
    return;
  }
  if (door.failedStep()) FailForStep(engine, door, outcome);
}

// Runs work (which changes through unit) as one unit of changes: undone
// when it fails, or when one of its file steps failed.
void ApplyAsUnit(TdmUpdateCommon& engine, WorkstationUnit& unit, const std::function<void()>& work,
                 RunUpdateOutcome* outcome) {
  try {
    work();
  } catch (...) {
    const QString lines = UndoAfterFailure(unit, outcome);
    AppendActions(outcome, unit.TakeActions());
    throw RoutineFailure{std::current_exception(), lines};
  }
  if (outcome->result != urtKo && !unit.KeepChanges()) FailForStep(engine, unit, outcome);
  if (outcome->result == urtKo) {
    const QString lines = UndoAfterFailure(unit, outcome);
    if (!lines.isEmpty()) engine.AddToLog(lines);
  }
  AppendActions(outcome, unit.TakeActions());
}

// Runs work (which goes through plan), its actions listed whatever happens.
void PlanThrough(WorkstationPlan& plan, const std::function<void()>& work, RunUpdateOutcome* outcome) {
  try {
    work();
  } catch (...) {
    AppendActions(outcome, plan.TakeActions());
    throw RoutineFailure{std::current_exception(), QString()};
  }
  AppendActions(outcome, plan.TakeActions());
}

void ApplyRoutine(TdmUpdateCommon& engine, TAppNameType type, RunUpdateOutcome* outcome) {
  WorkstationUnit unit;
  unit.SetAbout(UpdaterExecutablePath(), ProductName(type), false);
  ApplyAsUnit(engine, unit, [&] { RunThroughDoor(engine, type, unit, outcome); }, outcome);
}

// The routine through a plan. After an interrupted earlier run (journal),
// whose undo the plan listed first, it is planned on the installation as
// that undo leaves it, which is what the run will find.
void PlanRoutine(TdmUpdateCommon& engine, TAppNameType type, const JournalContents& journal,
                 RunUpdateOutcome* outcome) {
  std::optional<RestoredInstallation> restored;
  if (journal.state == JournalState::Open) restored.emplace(journal);
  const ScopedInstallationView view(restored ? &*restored : nullptr);
  WorkstationPlan plan;
  PlanThrough(plan, [&] { RunThroughDoor(engine, type, plan, outcome); }, outcome);
}

// Takes lastUpdate back through door: the run fails when a step does.
template <typename Door>
void TakeBackThroughDoor(TdmUpdateCommon& engine, const JournalContents& lastUpdate, Door& door,
                         RunUpdateOutcome* outcome) {
  ScopedChanges scope(&door);
  outcome->result = TakeBackLastUpdate(lastUpdate, engine) ? urtOk : urtKo;
  if (door.failedStep()) FailForStep(engine, door, outcome);
}

// The rollback as one unit of changes; its changes, once they stand, end
// the last update (journal_playback.h).
void ApplyRollback(TdmUpdateCommon& engine, const JournalContents& lastUpdate, RunUpdateOutcome* outcome) {
  WorkstationUnit unit;
  unit.SetAbout(LastUpdateName(lastUpdate), LastUpdateProduct(lastUpdate), true);
  ApplyAsUnit(engine, unit, [&] { TakeBackThroughDoor(engine, lastUpdate, unit, outcome); }, outcome);
}

void PlanRollback(TdmUpdateCommon& engine, const JournalContents& lastUpdate, RunUpdateOutcome* outcome) {
  WorkstationPlan plan;
  PlanThrough(plan, [&] { TakeBackThroughDoor(engine, lastUpdate, plan, outcome); }, outcome);
}

// Another program holds the journal: the run changes nothing and says who,
// so that whoever reads the report knows what to wait for.
[[noreturn]] void ThrowJournalBusy(const platform::InstanceLock& lock) {
  const QString holder = lock.holderId() == 0
                             ? QString()
                             : QStringLiteral(" (processus %1 : %2)")
                                   .arg(QString::number(lock.holderId()), toQ(lock.holderCommand()));
  throw InstallationBusy(
      QStringLiteral("Le journal des modifications de cette installation est en cours d'utilisation par un autre "
                     "programme.") +
      holder +
      QStringLiteral("\r\nRien n'a été modifié : relancez la mise à jour quand il aura terminé."));
}

// A rollback that goes no further, with its report's text.
void RefuseRollback(TdmUpdateCommon& engine, const QString& text, RunUpdateOutcome* outcome) {
  engine.AddToLog(text);
  outcome->actions.push_back(FailureAction(QString(), text));
  outcome->failed = true;
  outcome->result = urtKo;
}

void RollbackSteps(TdmUpdateCommon& engine, RunMode mode, RunUpdateOutcome* outcome) {
  engine.AddToLog(QStringLiteral("Reprise de la dernière mise à jour  ") +
                      QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) +
                      QStringLiteral("\r\n"),
                  10);
  const std::unique_ptr<platform::InstanceLock> journalLock = platform::CreateInstanceLock(kJournalLockName);
  if (journalLock && journalLock->alreadyExists()) ThrowJournalBusy(*journalLock);
  JournalContents journal;
  if (mode == RunMode::Apply ? !RestoreEarlierRun(engine, outcome) : !PlanEarlierRun(&journal, outcome)) return;
  const JournalContents lastUpdate = ReadJournalFile(LastUpdatePath());
  if (lastUpdate.state == JournalState::None) {
    engine.AddToLog(QStringLiteral("Aucune mise à jour à reprendre sur ce poste."));
    return;
  }
  outcome->productRun = true;
  if (lastUpdate.state != JournalState::Kept) {
    return RefuseRollback(engine,
                          QStringLiteral("L'enregistrement de la dernière mise à jour ne peut pas être lu : ") +
                              lastUpdate.problems.join(QStringLiteral(" ; ")) +
                              QStringLiteral("\r\nLe poste est laissé tel qu'il est."),
                          outcome);
  }
  engine.AddToLog(QStringLiteral("Mise à jour reprise : %1 (%2)")
                      .arg(LastUpdateName(lastUpdate), LastUpdateProduct(lastUpdate)));
  if (const QStringList obstacles = RollbackObstacles(lastUpdate); !obstacles.isEmpty()) {
    return RefuseRollback(engine,
                          QStringLiteral("La dernière mise à jour ne peut pas être reprise :\r\n") +
                              obstacles.join(QStringLiteral("\r\n")) +
                              QStringLiteral("\r\nLe poste est laissé tel qu'il est."),
                          outcome);
  }
  if (mode == RunMode::Apply) ApplyRollback(engine, lastUpdate, outcome);
  else PlanRollback(engine, lastUpdate, outcome);
  engine.AddToLog(QStringLiteral("Les listes d'impression des sociétés restent telles qu'elles sont : leurs bases "
                                 "sont partagées par tous les postes."));
}

QString RollbackClosingLine(const RunUpdateOutcome& outcome) {
  if (!outcome.productRun) return {};
  if (outcome.failed || outcome.result == urtKo)
    return QStringLiteral("La reprise de la dernière mise à jour a échoué : le poste est resté tel qu'il était.");
  return QStringLiteral("La dernière mise à jour a été reprise : le poste est revenu à son état d'avant elle.");
}

void RunSteps(TdmUpdateCommon& engine, const QStringList& productNames, const QString& title,
              const RunUpdateHooks& hooks, const UpdateTrust& trust, RunMode mode, RunUpdateOutcome* outcome) {
  for (const QString& name : productNames) {
    const TAppNameType type = ProductFromName(name);
    if (type == antUnknown) continue;
    engine.SetAppNameType(type);
    engine.AddToLog(UpdateTitleLine(title, QDateTime::currentDateTime()), 10);
    outcome->productRun = true;
    const std::unique_ptr<platform::InstanceLock> journalLock = platform::CreateInstanceLock(kJournalLockName);
    if (journalLock && journalLock->alreadyExists()) ThrowJournalBusy(*journalLock);
    JournalContents journal;
    if (mode == RunMode::Apply ? !RestoreEarlierRun(engine, outcome) : !PlanEarlierRun(&journal, outcome)) break;
    {
      ActionsDisabled disabled(hooks);
      Delay(100);  // lets the window repaint before the routine starts
      CheckBeforeRoutine(engine, trust);
      if (mode == RunMode::Apply) ApplyRoutine(engine, type, outcome);
      else PlanRoutine(engine, type, journal, outcome);
    }
    break;  // only the first product named is updated
  }
  if (hooks.showEndStep) hooks.showEndStep();
  const QString message = OutcomeMessage(outcome->result);
  if (!message.isEmpty()) engine.AddToLog(QStringLiteral("\r\n") + message, 10);
  if (hooks.afterOutcome) hooks.afterOutcome();
}

}  // namespace

RunUpdateOutcome RunUpdate(TdmUpdateCommon& engine, const QStringList& productNames, const QString& title,
                           const RunUpdateHooks& hooks, const UpdateTrust& trust, RunMode mode) {
  RunUpdateOutcome outcome;
  // Whatever leaves the routine is the run's failure. An exception of
  // another kind than the program's own (from a library, or a lack of
  // memory) is no exception to that.
  QString undoneLines;
  const auto fail = [&](const QString& message) { ReportFailure(engine, message, &outcome, undoneLines); };
  try {
    try {
      RunSteps(engine, productNames, title, hooks, trust, mode, &outcome);
    } catch (const RoutineFailure& failure) {
      // The routine's changes are undone already: the error itself is
      // handled below, its report followed by the undo's lines.
      undoneLines = failure.undoneLines;
      std::rethrow_exception(failure.error);
    }
  } catch (const InstallationBusy& busy) {
    outcome.busy = true;
    fail(busy.message());
  } catch (const SilentAbort&) {
    // The silent abort ends the run without a message.
    outcome.failed = true;
    outcome.result = urtKo;
    if (!undoneLines.isEmpty()) engine.AddToLog(undoneLines);
  } catch (const Error& error) {
    fail(error.message());
  } catch (const std::exception& error) {
    fail(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    fail(QStringLiteral("Erreur inconnue"));
  }
  return outcome;
}

RunUpdateOutcome RunRollback(TdmUpdateCommon& engine, RunMode mode) {
  RunUpdateOutcome outcome;
  QString undoneLines;
  QString failure;
  try {
    try {
      RollbackSteps(engine, mode, &outcome);
    } catch (const RoutineFailure& routineFailure) {
      undoneLines = routineFailure.undoneLines;
      std::rethrow_exception(routineFailure.error);
    }
  } catch (const InstallationBusy& busy) {
    outcome.busy = true;
    failure = busy.message();
  } catch (const Error& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    failure = QString::fromLocal8Bit(error.what());
  } catch (...) {
    failure = QStringLiteral("Erreur inconnue");
  }
  if (!failure.isEmpty()) {
    outcome.failed = true;
    outcome.result = urtKo;
    outcome.errorMessage = failure;
    outcome.actions.push_back(FailureAction(QString(), failure));
    ShowErrorMessage(failure);
    engine.AddToLog(failure + (undoneLines.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + undoneLines));
  }
  if (const QString closing = RollbackClosingLine(outcome); !closing.isEmpty())
    engine.AddToLog(QStringLiteral("\r\n") + closing, 10);
  return outcome;
}

void RestoreEarlierRunAtStart() {
  const std::unique_ptr<platform::InstanceLock> lock = platform::CreateInstanceLock(kJournalLockName);
  // Another program works on the journal: the run tries again later.
  if (lock && lock->alreadyExists()) return;
  PendingEarlierRun() = RestoreUnfinishedUnit();
}

bool CheckUpdateBeforeRun(TdmUpdateCommon& engine, UpdateTrust* trust) {
  try {
    trust->checked = std::make_shared<const UpdateCheck>(VerifyUpdate(trust->trustedKey));
  } catch (const Error& error) {
    RunUpdateOutcome ignored;
    ReportFailure(engine, error.message(), &ignored);
    return false;
  }
  return true;
}

}  // namespace kelvaro
