// Every routine, every step: each call by which a run changes the disk or
// the registry (a temporary file written, a rename, a kept link, a journal
// append, a folder made, a registry file saved) fails in turn, or the
// process ends there, or it ends there after losing what was not yet
// durable, as a power cut does. After each, the next start must leave the
// prefix byte for byte as before the run (or, once the changes stood, as
// after it), with no temporary or kept file anywhere; the next run must then
// succeed and leave the workstation as a run never interrupted.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "engine/change_journal.h"
#include "engine/workstation_unit.h"
#include "engine_fixture.h"
#include "fixtures/io_faults.h"
#include "prefix_snapshot.h"
#include "products/product_paths.h"

namespace {

using namespace kelvaro;
using enginetest::Day;
using enginetest::ProgramWithVersion;
using fixtures::IoFaults;

struct Routine {
  const char* product;  // as Updates.txt names it
  std::map<QString, QByteArray> carried;
  std::function<void(enginetest::EngineTest&, const fixtures::TempPrefix&)> install;
};

void PrintTo(const Routine& routine, std::ostream* os) { *os << routine.product; }

QByteArray Version(uint16_t major, uint16_t minor = 0) { return QByteArray::fromStdString(ProgramWithVersion(major, minor)); }

void Register(const char* product, const char* path) {
  ASSERT_TRUE(SetProductProgramPath(QString::fromUtf8(product), QString::fromUtf8(path)));
}

void File(const fixtures::TempPrefix& prefix, const std::string& path, const std::string& bytes, int day = -1) {
  prefix.writeFile(path, bytes);
  platform::SetFileLastWriteTime(toW(QString::fromStdString(path)), Day(day));
}

const std::vector<Routine>& Routines() {
  static const std::vector<Routine> routines = {
      {"Torvida",
       {{"WKTorvida2.dll", "new library"}, {"IBANKernel.dll", "kernel"}, {"ssleay32.dll", "ssl"}, {"libeay32.dll", "crypto"}},
       [](auto&, const auto& p) {
         File(p, "C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll", "old library");
         File(p, "C:\\WKelvaro\\Torvida\\Programs\\libeay32.dll", "old crypto");
         chmod(p.hostPath("C:\\WKelvaro\\Torvida\\Programs\\libeay32.dll").c_str(), 0444);
         Register("Torvida", "C:\\WKELVARO\\TORVIDA\\PROGRAMS\\WKTORVIDA2.DLL");
       }},
      {"Sorbano",
       {{"Sorbano.exe", Version(4, 1)}, {"WKS_DB_INTF.dll", "intf"}, {"Kelvaro.dll", "k"}, {"ssleay32.dll", "ssl"},
        {"libeay32.dll", "crypto"}},
       [](auto&, const auto& p) {
         p.writeFile("C:\\WKelvaro\\WKS\\Programs\\Sorbano.exe", ProgramWithVersion(4));
         File(p, "C:\\WKelvaro\\WKS\\Programs\\WKS_DB_INTF.dll", "old intf");
         Register("Sorbano", "C:\\WKelvaro\\WKS\\Programs\\Sorbano.exe");
       }},
      {"Sorbano Ingenieur",
       {{"Sorbano.exe", Version(4, 1)}, {"ssleay32.dll", "ssl"}, {"libeay32.dll", "crypto"}},
       [](auto&, const auto& p) {
         p.writeFile("C:\\WKelvaro\\WKR\\Programs\\Sorbano.exe", ProgramWithVersion(4));
         Register("Sorbano Ingenieur", "C:\\WKelvaro\\WKR\\Programs\\Sorbano.exe");
       }},
      {"Pastrel",
       {{"Pastrel.exe", Version(3, 1)}, {"Pastrel.etf", "settings"}, {"FileNames.txt", "Clients.dat\r\n"},
        {"Clients.dat", "clients"}},
       [](auto&, const auto& p) {
         p.writeFile("C:\\Pastrel\\Pastrel.exe", ProgramWithVersion(3));
         p.makeDirectory("C:\\Pastrel\\Data");
         Register("Pastrel", "C:\\Pastrel\\");
       }},
      // Its shared PDF libraries go to the shared programs folder, made here.
      {"Nimbaro",
       {{"Nimbaro.exe", Version(5, 1)}, {"WKE_INTF.dll", "intf"}, {"ssleay32.dll", "ssl"}, {"libeay32.dll", "crypto"},
        {"wPDF300A.dll", "pdf"}, {"wPDFViewPlus04.dll", "viewer"}},
       [](auto&, const auto& p) {
         p.writeFile("C:\\WKelvaro\\Nimbaro\\Programs\\Nimbaro.exe", ProgramWithVersion(5));
         File(p, "C:\\WKelvaro\\Nimbaro\\Programs\\WKE_INTF.dll", "old intf");
         Register("Nimbaro", "C:\\WKelvaro\\Nimbaro\\Programs\\Nimbaro.exe");
       }},
      {"Brevani",
       {{"Brevani.exe", "new"}, {"FileNames.txt", "A.dll\r\nB.dll\r\n"}, {"A.dll", "a"}, {"B.dll", "b"}},
       [](auto&, const auto& p) {
         File(p, "C:\\WKelvaro\\Brevani\\Programs\\Brevani.exe", "old");
         File(p, "C:\\WKelvaro\\Brevani\\Programs\\B.dll", "old b");
         File(p, "C:\\WKelvaro\\WKS\\Programs\\Sorbano.exe", "s");
         Register("Sorbano", "C:\\WKelvaro\\WKS\\Programs\\Sorbano.exe");
       }},
      {"Common",
       {{"FileNames.txt", "A.dll\r\nB.dll\r\n"}, {"A.dll", "a"}, {"B.dll", "b"}},
       [](auto&, const auto& p) {
         File(p, "C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll", "t");
         Register("Torvida", "C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll");
       }},
      {"Imagora",
       {{"Imagora.exe", "new"}, {"FileNames.txt", "I.dll\r\n"}, {"I.dll", "i"}},
       [](auto&, const auto& p) {
         File(p, "C:\\WKelvaro\\Common\\Programs\\Imagora.exe", "old");
         File(p, "C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll", "t");
         Register("Torvida", "C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll");
       }},
      {"Solmira",
       {{"SA-00.int", "int"}, {"FileNames.txt", "S.dat\r\n"}, {"S.dat", "s"}},
       [](auto&, const auto& p) { File(p, "C:\\Kelvaro5\\rhx\\SA-00.int", "old int"); }},
      {"Kelvaro Finance",
       {{"FX-00.int", "int"}, {"FileNames.txt", "F.dat\r\n"}, {"F.dat", "f"}},
       [](auto&, const auto& p) { File(p, "C:\\Kelvaro5\\fx\\FX-00.int", "old int"); }},
      {"QRV",
       {{"QRV.exe", "new"}, {"QRVDOC.pdf", "doc"}, {"QRVHELP.rtf", "help"}},
       [](auto&, const auto& p) {
         File(p, "C:\\QRV\\QRV.exe", "old");
         File(p, "C:\\QRV\\QRVHELP.rtf", "old help");
         Register("QRV", "C:\\QRV\\QRV.exe");
       }},
  };
  return routines;
}

// The obsolete machine key every run removes, with a subkey.
const char kObsoleteKey[] =
    "\n[Software\\\\KELVARO S.A.\\\\MultiSte] 1796862791\n#time=1dd883e092ec922\n\"Actif\"=dword:00000001\n"
    "\n[Software\\\\KELVARO S.A.\\\\MultiSte\\\\Sites] 1796862791\n#time=1dd883e092ec922\n\"Un\"=\"1\"\n";

class EveryStepTest : public enginetest::EngineTest, public ::testing::WithParamInterface<Routine> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::map<QString, QByteArray> carried = GetParam().carried;
    carry(carried, Day(0));
    GetParam().install(*this, prefix);
    prefix.appendSystemReg(kObsoleteKey);
    // Wine's own keys: the user's Software key is there in every prefix.
    prefix.appendUserReg("\n[Software\\\\Wine] 1796862791\n#time=1dd883e092ec922\n\"Version\"=\"win10\"\n");
    pristine_ = stash_.path() + "/pristine";
    ASSERT_EQ(Shell("cp -a '" + prefix.root() + "' '" + pristine_ + "'"), 0);
    before_ = enginetest::TakeSnapshot(prefix);
  }

  static int Shell(const std::string& command) { return std::system(command.c_str()); }

  // The prefix as it was before any run.
  void reset() {
    ASSERT_EQ(Shell("find '" + prefix.root() + "' -mindepth 1 -delete && cp -a '" + pristine_ + "/.' '" + prefix.root() + "/'"), 0);
  }

  RunUpdateOutcome run() {
    report().clear();
    // A file a stood run already replaced is current: the next run is told
    // to go on.
    scripted.user.answers.assign(8, true);
    return RunUpdate(*engine, {QString::fromUtf8(GetParam().product)}, QStringLiteral("Titre"));
  }

  // The process ends at the n-th call (after losing what was not durable,
  // with powerCut), in a child of this one that runs what.
  void endingAt(int n, bool powerCut, const std::function<void()>& what) {
    const std::string stash = stash_.path() + "/cut";
    std::filesystem::remove_all(stash);
    std::filesystem::create_directories(stash);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      IoFaults faults(powerCut ? IoFaults::Mode::PowerCut : IoFaults::Mode::Exit, n, prefix.root(), stash);
      what();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), IoFaults::kEndedAtStep) << "the process ended before its step";
  }
  void runEndingAt(int n, bool powerCut) { endingAt(n, powerCut, [this] { run(); }); }


  // The next start: what the run left undone; then the prefix is as before
  // the run or, once its changes stood, as after it. A run that went on
  // past a failure the routine calls a warning (a registration) or ignores
  // (the obsolete key) is left to the next run to complete.
  enum class Expected { Before, BeforeOrAfter, Unchecked };
  void checkNextStart(const std::string& step, Expected expected) {
    const RestoreOutcome restored = RestoreUnfinishedUnit();
    EXPECT_TRUE(restored.complete) << step << "\n" << restored.failures.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(enginetest::Leftovers(prefix), "") << step;
    if (expected == Expected::Unchecked) return;
    const enginetest::Snapshot now = enginetest::TakeSnapshot(prefix);
    const std::string fromBefore = enginetest::Differences(before_, now);
    const bool asAfter = expected == Expected::BeforeOrAfter && AsAfter(now);
    EXPECT_TRUE(fromBefore.empty() || asAfter) << step << "\n" << fromBefore;
    if (asAfter) {
      EXPECT_EQ(LastUpdateProblems(), "") << step;
    }
  }

  // As after the run, but for the record of the last update, which tells
  // which run was the last and when.
  bool AsAfter(const enginetest::Snapshot& now) const {
    return enginetest::Differences(enginetest::WithoutLastUpdate(after_), enginetest::WithoutLastUpdate(now)).empty();
  }

  // What is wrong with the record of the last update: every file it
  // replaced must be kept, to take it back.
  static std::string LastUpdateProblems() {
    const JournalContents last = ReadJournalFile(LastUpdatePath());
    if (last.state != JournalState::Kept) return "no record of the last update";
    std::string problems;
    for (const JournalRecord& r : last.records) {
      if (r.kind == JournalRecord::Replace && !FileExists(LastPathOf(r.path)))
        problems += LastPathOf(r.path).toStdString() + " missing\n";
    }
    return problems;
  }

  // The run that follows goes through and leaves what an uninterrupted run
  // leaves.
  void checkNextRun(const std::string& step) {
    const RunUpdateOutcome next = run();
    EXPECT_EQ(next.result, urtOk) << step << "\n" << report().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(AsAfter(enginetest::TakeSnapshot(prefix))) << step;
    EXPECT_EQ(LastUpdateProblems(), "") << step;
    EXPECT_EQ(enginetest::Leftovers(prefix), "") << step;
  }

  // Taking the last update back, in a child that ends at the n-th call.
  void rollbackEndingAt(int n, bool powerCut) { endingAt(n, powerCut, [this] { RunRollback(*engine); }); }


  // The prefix as the update left it, with the record of it.
  void resetToUpdated() {
    ASSERT_EQ(Shell("find '" + prefix.root() + "' -mindepth 1 -delete && cp -a '" + updated_ + "/.' '" + prefix.root() + "/'"), 0);
  }

  // After a rollback stopped at a step, the next start leaves the update
  // whole (its record too, so that it can still be taken back), or, once
  // the rollback's changes stood, the workstation as before the update;
  // the rollback that follows then takes it back all the way.
  void checkAfterRollbackStopped(const std::string& step) {
    const RestoreOutcome restored = RestoreUnfinishedUnit();
    EXPECT_TRUE(restored.complete) << step << "\n" << restored.failures.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(enginetest::Leftovers(prefix), "") << step;
    const enginetest::Snapshot now = enginetest::TakeSnapshot(prefix);
    const std::string fromUpdated = enginetest::Differences(updatedSnapshot_, now);
    const std::string fromBefore = enginetest::Differences(before_, now);
    EXPECT_TRUE(fromUpdated.empty() || fromBefore.empty()) << step << "\n" << fromUpdated;
    const RunUpdateOutcome next = RunRollback(*engine);
    EXPECT_FALSE(next.failed) << step << "\n" << report().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(enginetest::Differences(before_, enginetest::TakeSnapshot(prefix)), "") << step;
  }

  fixtures::TempDir stash_;
  std::string pristine_, updated_;
  enginetest::Snapshot before_, after_, updatedSnapshot_;
};

TEST_P(EveryStepTest, EachStepFailsOrEndsTheProcessInTurn) {
  std::vector<std::string> steps;
  {
    IoFaults counting(IoFaults::Mode::Count, 0, prefix.root());
    ASSERT_EQ(run().result, urtOk) << report().join(QStringLiteral("\n")).toStdString();
    steps = counting.steps();
  }
  after_ = enginetest::TakeSnapshot(prefix);
  ASSERT_FALSE(steps.empty());
  if (std::getenv("KELVARO_SHOW_STEPS"))
    for (size_t i = 0; i < steps.size(); ++i) std::fprintf(stderr, "%zu %s\n", i + 1, steps[i].c_str());
  RecordProperty("steps", int(steps.size()));

  // Each journal record is flushed once, before the change it announces.
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].rfind("write ", 0) != 0 || steps[i].find("journal.txt") == std::string::npos) continue;
    ASSERT_LT(i + 1, steps.size());
    EXPECT_EQ(steps[i + 1].rfind("sync ", 0), 0u) << steps[i] << " is followed by " << steps[i + 1];
  }

  for (size_t n = 1; n <= steps.size(); ++n) {
    const std::string step = "step " + std::to_string(n) + ": " + steps[n - 1];
    reset();
    TUpdateResultType result;
    {
      IoFaults failing(IoFaults::Mode::Fail, int(n), prefix.root());
      result = run().result;
    }
    // A failed step either undid the run or came after its changes stood.
    checkNextStart(step + " (failed)", result == urtKo ? Expected::Before : Expected::Unchecked);
    checkNextRun(step + " (failed)");

    reset();
    runEndingAt(int(n), false);
    checkNextStart(step + " (process ended)", Expected::BeforeOrAfter);
    checkNextRun(step + " (process ended)");

    reset();
    runEndingAt(int(n), true);
    checkNextStart(step + " (power cut)", Expected::BeforeOrAfter);
    checkNextRun(step + " (power cut)");
    if (HasFailure()) break;  // the first step that breaks says enough
  }
}

// The update taken back, each step of the rollback failing or ending the
// process in turn: the update stays whole (and can still be taken back), or
// the rollback stood; a rollback that runs through leaves the workstation
// byte for byte as before the update.
TEST_P(EveryStepTest, TakingTheUpdateBackStepByStep) {
  ASSERT_EQ(run().result, urtOk) << report().join(QStringLiteral("\n")).toStdString();
  updated_ = stash_.path() + "/updated";
  ASSERT_EQ(Shell("cp -a '" + prefix.root() + "' '" + updated_ + "'"), 0);
  updatedSnapshot_ = enginetest::TakeSnapshot(prefix);

  std::vector<std::string> steps;
  {
    IoFaults counting(IoFaults::Mode::Count, 0, prefix.root());
    const RunUpdateOutcome rollback = RunRollback(*engine);
    ASSERT_FALSE(rollback.failed) << report().join(QStringLiteral("\n")).toStdString();
    ASSERT_TRUE(rollback.productRun);
    steps = counting.steps();
  }
  EXPECT_EQ(enginetest::Differences(before_, enginetest::TakeSnapshot(prefix)), "");
  EXPECT_FALSE(RunRollback(*engine).productRun) << "a second rollback finds nothing to take back";
  ASSERT_FALSE(steps.empty());

  for (size_t n = 1; n <= steps.size(); ++n) {
    const std::string step = "rollback step " + std::to_string(n) + ": " + steps[n - 1];
    resetToUpdated();
    {
      IoFaults failing(IoFaults::Mode::Fail, int(n), prefix.root());
      RunRollback(*engine);
    }
    checkAfterRollbackStopped(step + " (failed)");

    resetToUpdated();
    rollbackEndingAt(int(n), false);
    checkAfterRollbackStopped(step + " (process ended)");

    resetToUpdated();
    rollbackEndingAt(int(n), true);
    checkAfterRollbackStopped(step + " (power cut)");
    if (HasFailure()) break;  // the first step that breaks says enough
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, EveryStepTest, ::testing::ValuesIn(Routines()),
                         [](const ::testing::TestParamInfo<Routine>& info) {
                           std::string name = info.param.product;
                           std::erase(name, ' ');
                           return name;
                         });

}  // namespace
