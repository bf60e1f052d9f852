// The workstation part of an update run as one unit: a run that fails at any
// of its changes leaves the installation exactly as it was (bytes, times,
// modes, owners, registry values), and the next run goes through; a run cut
// short leaves a journal that the next run plays backwards first; a damaged
// journal is played only as far as it can be trusted.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/change_journal.h"
#include "engine/workstation_unit.h"
#include "engine_fixture.h"
#include "prefix_snapshot.h"
#include "fixtures/registry_values.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "products/product_paths.h"
#include "support/registry_access.h"
#include "support/system_errors.h"

namespace {

using namespace kelvaro;
using enginetest::Day;
namespace fs = std::filesystem;

const std::string kFolder = "C:\\WKelvaro\\Torvida\\Programs\\";
const QString kFolderQ = QString::fromStdString(kFolder);
const std::string kLibrary = kFolder + "WKTorvida2.dll";
const QString kProgramKey = QStringLiteral("SOFTWARE\\KELVARO S.A.\\Torvida\\Program");

using enginetest::Differences;
using enginetest::ReadHostFile;

class WorkstationUnitTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    carry({{QStringLiteral("WKTorvida2.dll"), "new library"}, {QStringLiteral("IBANKernel.dll"), "new kernel"},
           {QStringLiteral("Torvida.chm"), "help"},           {QStringLiteral("ssleay32.dll"), "ssl"},
           {QStringLiteral("libeay32.dll"), "new crypto"}});
  }

  // An older installation: the library, two companions (one read-only) and
  // the program registered under another spelling of its path.
  void install() {
    writeFile(kLibrary, "old library", Day(-1));
    writeFile(kFolder + "libeay32.dll", "old crypto", Day(-2));
    writeFile(kFolder + "IBANKernel.dll", "old kernel", Day(-3));
    ASSERT_EQ(chmod(prefix.hostPath(kFolder + "IBANKernel.dll").c_str(), 0444), 0);
    WriteRegistryString(kHkeyCurrentUser, kProgramKey, QStringLiteral("Filename"),
                        QStringLiteral("C:\\WKELVARO\\TORVIDA\\PROGRAMS\\WKTORVIDA2.DLL"));
  }

  // Every file and folder of drive C with its bytes, time, mode and owner,
  // and the values of both registry files.
  enginetest::Snapshot snapshot() const { return enginetest::TakeSnapshot(prefix); }

  RunUpdateOutcome runUpdate() {
    report().clear();
    return RunUpdate(*engine, {QStringLiteral("Torvida")}, QStringLiteral("Titre"));
  }

  // The library replaced through the door in place, through a new file as
  // the program's copies replace it.
  bool replaceLibrary(const std::string& bytes) {
    const QString library = QString::fromStdString(kLibrary);
    return Changes().WriteFile(library, QString(), [&] { return platform::WriteFileContents(toW(library), bytes); });
  }

  bool journalLeft() const { return exists("C:\\ProgramData\\Kelvaro\\journal.txt"); }
  bool keptLeft() const {
    for (const auto& item : fs::recursive_directory_iterator(prefix.hostPath("C:\\WKelvaro")))
      if (item.path().string().find(".kelvaro-kept") != std::string::npos) return true;
    return false;
  }
  QString reportText() const { return scripted.user.report.join(QStringLiteral("\n")); }
};

// A run that stops between two changes (here: its unit neither kept nor
// undone, as a killed process leaves it) is undone by the next run before
// it starts, which says so and then updates.
TEST_F(WorkstationUnitTest, AnInterruptedRunIsUndoneByTheNextOneFirst) {
  install();
  const auto before = snapshot();
  {
    WorkstationUnit cut;
    ScopedChanges door(&cut);
    ASSERT_TRUE(replaceLibrary("half of an update"));
    ASSERT_TRUE(Changes().WriteFile(kFolderQ + QStringLiteral("Torvida.chm"), QString(), [&] {
      return platform::WriteFileContents(toW(kFolderQ + QStringLiteral("Torvida.chm")), "help");
    }));
    ASSERT_TRUE(Changes().CreateFolder(kFolderQ + QStringLiteral("Aide\\Images")));
  }
  ASSERT_TRUE(journalLeft());

  const RestoreOutcome restored = RestoreUnfinishedUnit();
  EXPECT_TRUE(restored.found);
  EXPECT_TRUE(restored.complete) << restored.failures.join(QStringLiteral("\n")).toStdString();
  EXPECT_EQ(Differences(before, snapshot()), "");
  EXPECT_FALSE(journalLeft());
  EXPECT_FALSE(keptLeft());
  EXPECT_FALSE(RestoreUnfinishedUnit().found) << "restoring twice finds nothing more";
}

// A run stopped once its changes stood, while it removed what it had kept:
// the next start only finishes that, and undoes nothing.
TEST_F(WorkstationUnitTest, AStopAfterTheChangesStoodLeavesThemAndOnlyItsKeptFilesGo) {
  install();
  {
    WorkstationUnit cut;
    ScopedChanges door(&cut);
    ASSERT_TRUE(replaceLibrary("new library"));
    JournalRecord keep;
    keep.kind = JournalRecord::Keep;
    ASSERT_TRUE(AppendToJournal(keep));  // stopped right after its keep record
  }
  ASSERT_TRUE(keptLeft());
  const RestoreOutcome outcome = RestoreUnfinishedUnit();
  EXPECT_FALSE(outcome.found);
  EXPECT_TRUE(outcome.complete);
  EXPECT_EQ(read(kLibrary), "new library");
  EXPECT_FALSE(keptLeft());
  EXPECT_FALSE(journalLeft());
}

TEST_F(WorkstationUnitTest, TheNextRunSaysWhatItUndidBeforeUpdating) {
  install();
  {
    WorkstationUnit cut;
    ScopedChanges door(&cut);
    ASSERT_TRUE(replaceLibrary("half of an update"));
  }
  const RunUpdateOutcome next = runUpdate();
  EXPECT_EQ(next.result, urtOk) << reportText().toStdString();
  EXPECT_TRUE(next.restoredEarlierRun);
  EXPECT_TRUE(reportText().contains(QStringLiteral(
      "Une mise à jour précédente a été interrompue : les fichiers et le registre ont été remis dans l'état où "
      "ils étaient avant elle.")));
  EXPECT_EQ(read(kLibrary), "new library");
  EXPECT_FALSE(journalLeft());
}

// A journal is a file its user can write: whatever it says, nothing outside
// the installation changes, and each case either undoes or says why.
TEST_F(WorkstationUnitTest, AJournalIsTrustedOnlyAsFarAsItCanBe) {
  const std::string journal = "C:\\ProgramData\\Kelvaro\\journal.txt";
  const std::string outside = "C:\\Autre\\important.txt";
  const QString created = kFolderQ + QStringLiteral("Nouveau.dll");
  auto record = [](JournalRecord::Kind kind, const QString& path) {
    JournalRecord r;
    r.kind = kind;
    r.path = path;
    return r;
  };
  auto header = [&] { return JournalHeader() + JournalLine(record(JournalRecord::Begin, QString())); };
  auto create = [&](const QString& path) { return JournalLine(record(JournalRecord::Create, path)); };
  struct Case {
    const char* what;
    std::function<std::string()> text;
    bool complete;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"a path climbing out through ..",
       [&] { return header() + create(kFolderQ + QStringLiteral("..\\..\\..\\Autre\\important.txt")); }, false, nullptr},
      {"a path on the drive that is the whole host",
       [&] { return header() + create(QStringLiteral("Z:") + QString::fromStdString(prefix.hostPath(outside)).replace(QLatin1Char('/'), QLatin1Char('\\'))); },
       false, nullptr},
      {"a path outside every installation folder", [&] { return header() + create(QString::fromStdString(outside)); },
       false, nullptr},
      {"a line edited after it was written",
       [&] {
         std::string edited = create(created);
         edited.replace(edited.find("Nouveau"), 7, "Autre00");
         return header() + edited;
       },
       false, nullptr},
      {"the last line cut while it was written",
       [&] {
         const std::string last = create(created);
         return header() + last.substr(0, last.size() - 5);
       },
       true, nullptr},
      {"a journal of another version", [&] { return std::string("KELVARO-JOURNAL 1\n") + create(created).substr(0); }, false,
       nullptr},
      {"a journal of a later version", [&] { return std::string("KELVARO-JOURNAL 3\n") + create(created); }, false, nullptr},
      {"a registry key outside the maker's",
       [&] {
         JournalRecord value;
         value.kind = JournalRecord::Value;
         value.key = QStringLiteral("Software\\Microsoft\\Windows");
         value.name = QStringLiteral("Run");
         return header() + JournalLine(value);
       },
       false, nullptr},
      {"a link put in the folder's place",
       [&] { return header() + create(created); }, false,
       [&] {
         fs::remove_all(prefix.hostPath(kFolder));
         fs::create_symlink(prefix.hostPath("C:\\Autre"), prefix.hostPath("C:\\WKelvaro\\Torvida\\Programs"));
         prefix.writeFile("C:\\Autre\\Nouveau.dll", "someone else's");
       }},
      {"a kept file that is a link to a file elsewhere",
       [&] {
         JournalRecord r = record(JournalRecord::Replace, QString::fromStdString(kLibrary));
         r.mode = 0600;
         return header() + JournalLine(r);
       },
       false,
       [&] { fs::create_symlink(prefix.hostPath(outside), prefix.hostPath(kLibrary + ".kelvaro-kept")); }},
      {"a kept file that is a hard link to a file elsewhere",
       [&] {
         JournalRecord r = record(JournalRecord::Replace, QString::fromStdString(kLibrary));
         r.mode = 0666;
         return header() + JournalLine(r);
       },
       false,
       [&] { fs::create_hard_link(prefix.hostPath(outside), prefix.hostPath(kLibrary + ".kelvaro-kept")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install();
    prefix.writeFile(outside, "keep me");
    ASSERT_EQ(chmod(prefix.hostPath(outside).c_str(), 0640), 0);
    prefix.writeFile(kFolder + "Nouveau.dll", "made by the cut run");
    if (c.arrange) c.arrange();
    prefix.writeFile(journal, c.text());
    const auto before = snapshot();
    const RestoreOutcome outcome = RestoreUnfinishedUnit();
    EXPECT_EQ(outcome.complete, c.complete) << outcome.failures.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(prefix.readFile(outside), "keep me");
    struct stat st {};
    EXPECT_EQ(lstat(prefix.hostPath(outside).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the mode of a file outside changed";
    if (!c.complete) {
      EXPECT_EQ(Differences(before, snapshot()), "") << "a journal that cannot be trusted changed the installation";
      EXPECT_FALSE(outcome.failures.isEmpty());
      EXPECT_TRUE(RestoreReport(outcome, true).contains(QStringLiteral("kelvaro-inspect journal forget")));
    }
    // Not trusted whole, the journal stays for the next start and for
    // kelvaro-inspect; trusted, it is gone.
    EXPECT_EQ(journalLeft(), !c.complete);
    fs::remove_all(prefix.hostPath("C:\\WKelvaro"));
    fs::remove_all(prefix.hostPath("C:\\Autre"));
    fs::remove_all(prefix.hostPath("C:\\ProgramData\\Kelvaro"));
  }
}

// A prefix copied (or moved) with the journal of an interrupted run is
// undone like the original, and the original is not touched.
TEST_F(WorkstationUnitTest, ACopiedPrefixIsUndoneLikeTheOriginal) {
  install();
  const auto before = snapshot();
  {
    WorkstationUnit cut;
    ScopedChanges door(&cut);
    ASSERT_TRUE(replaceLibrary("half of an update"));
    ASSERT_TRUE(Changes().CreateFolder(kFolderQ + QStringLiteral("Aide")));
  }
  fixtures::TempDir elsewhere;
  const std::string copy = elsewhere.path() + "/prefix";
  ASSERT_EQ(std::system(("cp -a '" + prefix.root() + "' '" + copy + "'").c_str()), 0);
  {
    fixtures::PrefixScope copied(copy);
    const RestoreOutcome restored = RestoreUnfinishedUnit();
    EXPECT_TRUE(restored.complete) << restored.failures.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(ReadHostFile(copy + "/drive_c/WKelvaro/Torvida/Programs/WKTorvida2.dll"), "old library");
    EXPECT_FALSE(fs::exists(copy + "/drive_c/WKelvaro/Torvida/Programs/Aide"));
    EXPECT_FALSE(fs::exists(copy + "/drive_c/ProgramData/Kelvaro/journal.txt"));
  }
  EXPECT_EQ(read(kLibrary), "half of an update") << "the original was touched";
  EXPECT_TRUE(journalLeft());
  EXPECT_TRUE(RestoreUnfinishedUnit().complete);
  EXPECT_EQ(Differences(before, snapshot()), "");
}

// A prefix moved (a home folder renamed) is undone in its new place: its
// files are the very ones recorded.
TEST_F(WorkstationUnitTest, AMovedPrefixIsUndoneInItsNewPlace) {
  install();
  const auto before = snapshot();
  {
    WorkstationUnit cut;
    ScopedChanges door(&cut);
    ASSERT_TRUE(replaceLibrary("half of an update"));
  }
  const std::string moved = prefix.root() + "-moved";
  fs::rename(prefix.root(), moved);
  RestoreOutcome restored;
  {
    fixtures::PrefixScope inItsNewPlace(moved);
    restored = RestoreUnfinishedUnit();
  }
  fs::rename(moved, prefix.root());
  EXPECT_TRUE(restored.complete) << restored.failures.join(QStringLiteral("\n")).toStdString();
  EXPECT_EQ(Differences(before, snapshot()), "");
}

// A run that cannot undo what an earlier one left goes no further: the
// installation is neither the old nor the new one.
TEST_F(WorkstationUnitTest, ARunDoesNotBuildOnAnInstallationItCouldNotPutBack) {
  install();
  prefix.writeFile("C:\\ProgramData\\Kelvaro\\journal.txt", "KELVARO-JOURNAL 2\n00000000\tcreate\tC:\\x\n");
  const RunUpdateOutcome outcome = runUpdate();
  EXPECT_EQ(outcome.result, urtKo);
  EXPECT_FALSE(outcome.notRestored.isEmpty());
  EXPECT_EQ(read(kLibrary), "old library");
  EXPECT_TRUE(reportText().contains(QStringLiteral("La mise à jour n'est pas lancée")));
  EXPECT_TRUE(journalLeft());
}

}  // namespace

namespace {

using namespace kelvaro;
namespace fs = std::filesystem;

// What the unit must hold to even when nothing goes wrong in between.
class UnitRulesTest : public WorkstationUnitTest {};

// A file written twice in one unit is kept once: undoing gives back the
// file from before the unit, never the first write's.
TEST_F(UnitRulesTest, AFileWrittenTwiceComesBackAsItWasBeforeTheUnit) {
  install();
  const auto before = snapshot();
  WorkstationUnit unit;
  {
    ScopedChanges door(&unit);
    ASSERT_TRUE(replaceLibrary("first write"));
    ASSERT_TRUE(replaceLibrary("second write"));
  }
  EXPECT_TRUE(unit.Undo().complete);
  EXPECT_EQ(Differences(before, snapshot()), "");
}

// An unfinished journal is never written over: a unit that would begin
// over it changes nothing, and the journal stays whole.
TEST_F(UnitRulesTest, NoUnitBeginsOverAnUnfinishedJournal) {
  install();
  {
    WorkstationUnit cut;
    ScopedChanges door(&cut);
    ASSERT_TRUE(replaceLibrary("half of an update"));
  }
  const std::string journal = prefix.readFile("C:\\ProgramData\\Kelvaro\\journal.txt");
  WorkstationUnit second;
  {
    ScopedChanges door(&second);
    EXPECT_FALSE(Changes().CreateFolder(kFolderQ + QStringLiteral("Nouveau")));
  }
  EXPECT_FALSE(exists(kFolder + "Nouveau"));
  EXPECT_EQ(prefix.readFile("C:\\ProgramData\\Kelvaro\\journal.txt"), journal);
  EXPECT_EQ(UnfinishedChanges(), 1);
}

// A kept name an earlier unit left behind is a spare: the next keep of
// that file replaces it, and the run goes through.
TEST_F(UnitRulesTest, AStaleKeptNameGivesWayToTheNextKeep) {
  install();
  writeFile(kLibrary + ".kelvaro-kept", "left by someone");
  const RunUpdateOutcome outcome = runUpdate();
  EXPECT_EQ(outcome.result, urtOk) << reportText().toStdString();
  EXPECT_EQ(read(kLibrary), "new library");
  EXPECT_FALSE(keptLeft());
}

// A unit closed refuses every further change.
TEST_F(UnitRulesTest, AClosedUnitRefusesChanges) {
  install();
  WorkstationUnit unit;
  ScopedChanges door(&unit);
  ASSERT_TRUE(replaceLibrary("new"));
  ASSERT_TRUE(unit.KeepChanges());
  EXPECT_FALSE(replaceLibrary("after"));
  EXPECT_FALSE(Changes().CreateFolder(kFolderQ + QStringLiteral("Apres")));
  EXPECT_EQ(read(kLibrary), "new");
  EXPECT_FALSE(journalLeft());
}

// Once kept, only the spare names go, and only where they still are: a
// folder now reached through a link keeps what is there.
TEST_F(UnitRulesTest, KeptNamesAreRemovedOnlyInTheirOwnFolder) {
  install();
  {
    WorkstationUnit cut;
    ScopedChanges door(&cut);
    ASSERT_TRUE(replaceLibrary("new library"));
    JournalRecord keep;
    keep.kind = JournalRecord::Keep;
    ASSERT_TRUE(AppendToJournal(keep));  // stopped right after its keep record
  }
  fs::rename(prefix.hostPath(kFolder), prefix.hostPath("C:\\Ailleurs"));
  fs::create_symlink(prefix.hostPath("C:\\Ailleurs"), prefix.hostPath("C:\\WKelvaro\\Torvida\\Programs"));
  RestoreUnfinishedUnit();
  EXPECT_TRUE(exists("C:\\Ailleurs\\WKTorvida2.dll.kelvaro-kept")) << "a name was removed through a link";
  EXPECT_FALSE(journalLeft()) << "a kept unit's spare names never stop the next update";
}

// A companion that cannot be written fails the whole run, whatever the
// routine makes of it: the program and the companion written before it are
// as they were, and the report names the file and the system's reason.
TEST_F(UnitRulesTest, ACompanionNotWrittenUndoesTheRun) {
  carry({{QStringLiteral("Brevani.exe"), "new"},
         {QStringLiteral("FileNames.txt"), "a.dll\r\nb.dll\r\n"},
         {QStringLiteral("a.dll"), "new a"},
         {QStringLiteral("b.dll"), "new b"}});
  writeFile("C:\\WKelvaro\\Brevani\\Programs\\Brevani.exe", "old", Day(-1));
  writeFile("C:\\WKelvaro\\Brevani\\Programs\\b.dll", "old b", Day(-1));
  writeFile("C:\\WKelvaro\\WKS\\Programs\\Sorbano.exe", "s");
  ASSERT_TRUE(SetProductProgramPath(QStringLiteral("Sorbano"), QStringLiteral("C:\\WKelvaro\\WKS\\Programs\\Sorbano.exe")));
  const auto before = snapshot();
  enginetest::FileHolder running(prefix.hostPath("C:\\WKelvaro\\Brevani\\Programs\\b.dll"));
  report().clear();
  const RunUpdateOutcome outcome = RunUpdate(*engine, {QStringLiteral("Brevani")}, QStringLiteral("Titre"));
  EXPECT_EQ(outcome.result, urtKo);
  EXPECT_TRUE(outcome.undone);
  EXPECT_EQ(Differences(before, snapshot()), "");
  EXPECT_TRUE(reportText().contains(QStringLiteral("C:\\WKelvaro\\Brevani\\Programs\\b.dll"))) << reportText().toStdString();
  EXPECT_TRUE(reportText().contains(SystemErrorText(32).simplified())) << reportText().toStdString();
  EXPECT_TRUE(reportText().endsWith(QStringLiteral("La mise à jour a échouée !")));
}

// The obsolete company key goes with a run, comes back when the run is
// undone, and a dry run only lists it.
TEST_F(UnitRulesTest, TheObsoleteCompanyKeyGoesThroughTheDoor) {
  const std::string key =
      "\n[Software\\\\KELVARO S.A.\\\\MultiSte] 1796862791\n#time=1dd883e092ec922\n\"Actif\"=dword:00000001\n";
  auto keyThere = [] {
    platform::RegistryKey opened;
    return platform::RegOpenKey(platform::RegistryRoot::LocalMachine, u"Software\\KELVARO S.A.\\MultiSte",
                                platform::kKeyRead, &opened) == platform::kErrorSuccess;
  };
  install();
  prefix.appendSystemReg(key);
  const auto before = snapshot();
  const RunUpdateOutcome planned =
      RunUpdate(*engine, {QStringLiteral("Torvida")}, QStringLiteral("Titre"), {}, {}, RunMode::Plan);
  EXPECT_EQ(Differences(before, snapshot()), "") << "a dry run changed the workstation";
  EXPECT_TRUE(std::any_of(planned.actions.begin(), planned.actions.end(), [](const WorkstationAction& a) {
    return a.kind == WorkstationAction::Kind::DeleteKey;
  }));
  // A run that fails (its library held by a running program) puts it back
  // with the rest.
  {
    enginetest::FileHolder running(prefix.hostPath(kLibrary));
    EXPECT_EQ(runUpdate().result, urtKo);
  }
  EXPECT_TRUE(keyThere());
  EXPECT_EQ(Differences(before, snapshot()), "");
  EXPECT_EQ(runUpdate().result, urtOk);
  EXPECT_FALSE(keyThere());
}

}  // namespace
