// The plan is the run, for every routine and every state a workstation can
// be in: kelvaro-update-batch --dry-run leaves every byte of the prefix as
// it was (every file with its times, the registry files, the user's
// temporary folder) and every row of the company's database; the run that
// follows lists the same actions in the same order; and the dry run's exit
// code says what the run then does (0: it changes nothing, 10: it changes
// something, 11: it fails).
//
// Each routine's update carries its program, a newer one than installed,
// and its companions; every workstation also holds the obsolete company
// key, which every run removes. The address manager's companies are one
// database on the server and one that cannot be reached.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstdlib>
#include <functional>
#include <map>

#include "e2e_fixture.h"
#include "engine/update_common.h"
#include "engine/update_run.h"
#include "engine/engine_fixture.h"
#include "fixtures/registry_values.h"
#include "fixtures/tool_run.h"
#include "platform/io_faults.h"
#include "platform/module_resources.h"
#include "products/product_paths.h"
#include "support/scripted_user.h"
#include "support/text.h"
#include "tree_state.h"

#if defined(KELVARO_UPDATE_BATCH) && defined(KELVARO_PACK)

namespace {

using e2e::BatchRun;
using e2e::Differences;
using e2e::TreeState;
namespace fs = std::filesystem;

// Last-write times: the carried files' day, and a day before and after it.
constexpr time_t kCarriedDay = 1700000000;
constexpr time_t kDay = 86400;

struct Routine {
  const char* product;                         // as Updates.txt names it
  uint16_t major;                              // the program's major version; 0: no version, times decide
  const char* program;                         // its name among the carried files
  std::string installed;                       // where it is installed; empty: a routine that only copies
  std::map<std::string, std::string> carried;  // its companions and lists
  const char* companion;                       // a carried file the update may lack
  std::string folder;                          // a folder a file is written into; empty: none to remove
  std::function<void(const fixtures::TempPrefix&)> install;  // the rest of the installation
};

void PrintTo(const Routine& routine, std::ostream* os) { *os << routine.product; }

void Register(const char* product, const char* path) {
  ASSERT_TRUE(kelvaro::SetProductProgramPath(QString::fromUtf8(product), QString::fromUtf8(path)));
}

const std::string kList = e2e::ListDefinition("Liste des adresses", "Adressliste", "Elenco indirizzi");

const std::vector<Routine>& Routines() {
  static const std::vector<Routine> routines = {
      {"Torvida", 1, "WKTorvida2.dll", "C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll",
       {{"IBANKernel.dll", "kernel"}, {"Torvida.chm", "help"}, {"ssleay32.dll", "ssl"}, {"libeay32.dll", "crypto"},
        {"PrintLists.txt", "Adresses.lst\r\n"}, {"Adresses.lst", kList}},
       "ssleay32.dll", "", [](const auto&) { Register("Torvida", "C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll"); }},
      {"Sorbano", 4, "Sorbano.exe", "C:\\WKelvaro\\WKS\\Programs\\Sorbano.exe",
       {{"WKS_DB_INTF.dll", "intf"}, {"Kelvaro.dll", "k"}, {"ssleay32.dll", "ssl"}, {"libeay32.dll", "crypto"}},
       "WKS_DB_INTF.dll", "", [](const auto&) { Register("Sorbano", "C:\\WKelvaro\\WKS\\Programs\\Sorbano.exe"); }},
      {"Sorbano Ingenieur", 4, "Sorbano.exe", "C:\\WKelvaro\\WKR\\Programs\\Sorbano.exe",
       {{"ssleay32.dll", "ssl"}, {"libeay32.dll", "crypto"}}, "libeay32.dll", "",
       [](const auto&) { Register("Sorbano Ingenieur", "C:\\WKelvaro\\WKR\\Programs\\Sorbano.exe"); }},
      // The settings file is copied without a check: an update without it
      // fails the copy.
      {"Pastrel", 3, "Pastrel.exe", "C:\\Pastrel\\Pastrel.exe",
       {{"Pastrel.etf", "settings"}, {"FileNames.txt", "Clients.dat\r\n"}, {"Clients.dat", "clients"}}, "Pastrel.etf",
       "C:\\Pastrel\\Data",
       [](const auto& p) {
         p.makeDirectory("C:\\Pastrel\\Data");
         Register("Pastrel", "C:\\Pastrel\\");
       }},
      {"Nimbaro", 5, "Nimbaro.exe", "C:\\WKelvaro\\Nimbaro\\Programs\\Nimbaro.exe",
       {{"WKE_INTF.dll", "intf"}, {"ssleay32.dll", "ssl"}, {"libeay32.dll", "crypto"}, {"wPDF300A.dll", "pdf"},
        {"wPDFViewPlus04.dll", "viewer"}},
       "wPDF300A.dll", "",
       [](const auto& p) {
         p.writeFile("C:\\WKelvaro\\Nimbaro\\Programs\\WKE_INTF.dll", "old intf");
         Register("Nimbaro", "C:\\WKelvaro\\Nimbaro\\Programs\\Nimbaro.exe");
       }},
      // One of its lists is not carried: it is neither written nor listed.
      {"Brevani", 0, "Brevani.exe", "C:\\WKelvaro\\Brevani\\Programs\\Brevani.exe",
       {{"FileNames.txt", "A.dll\r\nB.dll\r\n"}, {"A.dll", "a"}, {"B.dll", "b"},
        {"PrintLists.txt", "Brevani.lst\r\nAbsente.lst\r\n"}, {"Brevani.lst", kList}},
       "B.dll", "",
       [](const auto& p) {
         p.writeFile("C:\\WKelvaro\\Brevani\\Programs\\B.dll", "old b");
         p.writeFile("C:\\WKelvaro\\WKS\\Programs\\Sorbano.exe", "s");
         Register("Sorbano", "C:\\WKelvaro\\WKS\\Programs\\Sorbano.exe");
       }},
      {"Common", 0, nullptr, "", {{"FileNames.txt", "A.dll\r\nB.dll\r\n"}, {"A.dll", "a"}, {"B.dll", "b"}}, "B.dll", "",
       [](const auto& p) {
         p.writeFile("C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll", "t");
         Register("Torvida", "C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll");
       }},
      {"Imagora", 0, "Imagora.exe", "C:\\WKelvaro\\Common\\Programs\\Imagora.exe",
       {{"FileNames.txt", "I.dll\r\n"}, {"I.dll", "i"}}, "I.dll", "",
       [](const auto& p) {
         p.writeFile("C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll", "t");
         Register("Torvida", "C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll");
       }},
      {"Solmira", 0, "SA-00.int", "C:\\Kelvaro5\\rhx\\SA-00.int", {{"FileNames.txt", "S.dat\r\n"}, {"S.dat", "s"}},
       "S.dat", "", [](const auto&) {}},
      {"Kelvaro Finance", 0, "FX-00.int", "C:\\Kelvaro5\\fx\\FX-00.int", {{"FileNames.txt", "F.dat\r\n"}, {"F.dat", "f"}},
       "F.dat", "", [](const auto&) {}},
      {"QRV", 0, "QRV.exe", "C:\\QRV\\QRV.exe", {{"QRVDOC.pdf", "doc"}, {"QRVHELP.rtf", "help"}}, "QRVHELP.rtf", "",
       [](const auto& p) {
         p.writeFile("C:\\QRV\\QRVHELP.rtf", "old help");
         Register("QRV", "C:\\QRV\\QRV.exe");
       }},
  };
  return routines;
}

// The obsolete machine key, with a subkey.
const char kObsoleteKey[] =
    "\n[Software\\\\KELVARO S.A.\\\\MultiSte] 1796862791\n#time=1dd883e092ec922\n\"Actif\"=dword:00000001\n"
    "\n[Software\\\\KELVARO S.A.\\\\MultiSte\\\\Sites] 1796862791\n#time=1dd883e092ec922\n\"Un\"=\"1\"\n";

// The states of a workstation before the update.
enum class State {
  Older,             // the installed program is older than the carried one
  CurrentNo,         // as current as it: the question is answered no
  CurrentYes,        // ... and yes
  NewerNo,           // newer: the question is answered no
  NewerYes,          // ... and yes
  CompanionMissing,  // the update lacks one of its files
  InUse,             // another program holds the installed program open
  FolderMissing,     // a folder a file goes into is gone
  ListsCurrent,      // an earlier run stored the lists already
  Interrupted,       // an earlier run ended after it replaced its first file
  DamagedJournal,    // ... and a line of its journal was changed since
};

const char* NameOf(State state) {
  switch (state) {
    case State::Older: return "older program";
    case State::CurrentNo: return "current program, answered no";
    case State::CurrentYes: return "current program, answered yes";
    case State::NewerNo: return "newer program, answered no";
    case State::NewerYes: return "newer program, answered yes";
    case State::CompanionMissing: return "a file not carried";
    case State::InUse: return "the program in use";
    case State::FolderMissing: return "a folder missing";
    case State::ListsCurrent: return "lists current";
    case State::Interrupted: return "an interrupted earlier run";
    case State::DamagedJournal: return "an interrupted earlier run with a damaged journal";
  }
  return "";
}

class PlanIsTheRunTest : public e2e::UpdateRunTest, public ::testing::WithParamInterface<Routine> {
 protected:
  void SetUp() override {
    e2e::UpdateRunTest::SetUp();
    if (IsSkipped()) return;
    const Routine& r = GetParam();
    carry("Updates.txt", std::string(r.product) + "\r\n");
    carry("AppInfo1.txt", std::string("Mise \xe0 jour ") + r.product + "\r\n");
    if (r.program) carryAt(r.program, programBytes(1), kCarriedDay);
    for (const auto& [name, bytes] : r.carried) carryAt(name, bytes, kCarriedDay);
    update_ = pack();
    drop(r.companion);
    updateWithoutCompanion_ = package().pack(updateName() + "Sans");

    alpha_ = &companyDatabase(QStringLiteral("Alpha"));
    registerName(QStringLiteral("Succursale"), QStringLiteral("127.0.0.1/3099:D:\\company.fdb"));
    companies("Alpha\r\nSuccursale\r\n");
    if (!r.installed.empty()) installProgram(0, kCarriedDay - kDay);
    r.install(prefix);
    if (HasFatalFailure()) return;
    prefix.appendSystemReg(kObsoleteKey);
    // Wine's own keys: the user's Software key is there in every prefix.
    prefix.appendUserReg("\n[Software\\\\Wine] 1796862791\n#time=1dd883e092ec922\n\"Version\"=\"win10\"\n");
    pristine_ = work + "/pristine";
    ASSERT_EQ(Shell("mkdir -p '" + pristine_ + "' && cd '" + prefix.root() +
                    "' && tar --exclude=./work -cf - . | tar -C '" + pristine_ + "' -xf -"),
              0);
  }
  void TearDown() override {
    releaseProgram();
    e2e::UpdateRunTest::TearDown();
  }

  static int Shell(const std::string& command) { return std::system(command.c_str()); }

  // The program's bytes: 0 older than the carried one, 1 the carried one,
  // 2 newer.
  std::string programBytes(int which) const {
    const Routine& r = GetParam();
    if (r.major) return enginetest::ProgramWithVersion(r.major, uint16_t(which));
    return std::string("program ") + char('0' + which);
  }
  void carryAt(const std::string& name, const std::string& bytes, time_t day) {
    carry(name, bytes);
    SetTime(work + "/carried/" + name, day);
  }
  void installProgram(int which, time_t day) {
    const std::string host = prefix.hostPath(GetParam().installed);
    fs::create_directories(fs::path(host).parent_path());
    std::ofstream(host, std::ios::binary | std::ios::trunc) << programBytes(which);
    SetTime(host, day);
  }
  static void SetTime(const std::string& host, time_t day) {
    const timespec times[2] = {{day, 0}, {day, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0) << host;
  }

  // The workstation as it was once installed; the company's lists emptied.
  void reset() {
    ASSERT_EQ(Shell("cd '" + prefix.root() + "' && find . -mindepth 1 -maxdepth 1 ! -name work -exec rm -rf {} + && cp -a '" +
                    pristine_ + "/.' ."),
              0);
    alpha_->exec({QStringLiteral("DELETE FROM PRT_Params")});
  }

  void holdProgram() {
    holder_ = std::make_unique<QProcess>();
    holder_->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 3<\"$1\"; echo ready; exec sleep 300"),
                                          QStringLiteral("sh"), QString::fromStdString(prefix.hostPath(GetParam().installed))});
    ASSERT_TRUE(holder_->waitForReadyRead(10000));
  }
  void releaseProgram() {
    if (!holder_) return;
    holder_->kill();
    holder_->waitForFinished();
    holder_.reset();
  }

  // A run of the update in a process of its own that ends as the run's
  // first installed file has just been replaced: what a run killed there
  // (or a power cut) leaves, its journal open.
  void interruptRun() {
    const std::string drive = prefix.root() + "/drive_c/";
    const std::string programData = drive + "ProgramData/";
    const std::string users = drive + "users/";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool replaced = false;
      platform::SetIoHook([&](const platform::IoStep& step) {
        if (replaced) _exit(86);
        const std::string& to = step.other;
        replaced = step.call == platform::IoCall::Rename && to.rfind(drive, 0) == 0 && to.rfind(programData, 0) != 0 &&
                   to.rfind(users, 0) != 0;
        return 0;
      });
      platform::SetResourceModule(kelvaro::toW(QString::fromStdString(update_)));
      kelvaro::ScriptedUser user;
      user.answers.assign(8, true);
      kelvaro::SetUser(&user);
      kelvaro::TdmUpdateCommon engine;
      engine.InitLog(&user);
      kelvaro::RunUpdate(engine, {QString::fromUtf8(GetParam().product)}, QStringLiteral("Titre"));
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 86) << "the run ended before it replaced a file";
  }

  // One record line of the journal changed after its checksum.
  void damageJournal() {
    const std::string journal = prefix.hostPath("C:\\ProgramData\\Kelvaro\\journal.txt");
    std::string text = prefix.readFile("C:\\ProgramData\\Kelvaro\\journal.txt");
    const size_t line = text.find('\n', text.find('\n') + 1);  // the end of the first record
    ASSERT_NE(line, std::string::npos);
    text[line - 2] = text[line - 2] == 'x' ? 'y' : 'x';
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
  }

  // What a state needs before the plan; the update it runs and the
  // arguments (answers) of both runs.
  void prepare(State state, std::string* update, QStringList* answer) {
    *update = update_;
    switch (state) {
      case State::Older: break;
      case State::CurrentNo: return installProgram(1, kCarriedDay);
      case State::CurrentYes:
        *answer = {QStringLiteral("--answer"), QStringLiteral("yes")};
        return installProgram(1, kCarriedDay);
      case State::NewerNo: return installProgram(2, kCarriedDay + kDay);
      case State::NewerYes:
        *answer = {QStringLiteral("--answer"), QStringLiteral("yes")};
        return installProgram(2, kCarriedDay + kDay);
      case State::CompanionMissing: *update = updateWithoutCompanion_; break;
      case State::InUse: return holdProgram();
      case State::FolderMissing: fs::remove_all(prefix.hostPath(GetParam().folder)); break;
      case State::ListsCurrent: {
        const BatchRun earlier = run(update_, {QStringLiteral("--answer"), QStringLiteral("yes")});
        ASSERT_NE(earlier.exitCode, 1) << earlier.out.toStdString();
        // The workstation as before that run; the lists it stored stay.
        ASSERT_EQ(Shell("cd '" + prefix.root() + "' && find . -mindepth 1 -maxdepth 1 ! -name work -exec rm -rf {} + && cp -a '" +
                        pristine_ + "/.' ."),
                  0);
        break;
      }
      case State::Interrupted: return interruptRun();
      case State::DamagedJournal:
        interruptRun();
        if (HasFatalFailure()) return;
        return damageJournal();
    }
  }

  bool applies(State state) const {
    const Routine& r = GetParam();
    switch (state) {
      case State::CurrentNo:
      case State::CurrentYes:
      case State::NewerNo:
      case State::NewerYes:
      case State::InUse: return !r.installed.empty();
      case State::FolderMissing: return !r.folder.empty();
      default: return true;
    }
  }

  // Everything a dry run must leave as it was: the whole prefix (the
  // registry files and the user's temporary folder with it) and the rows.
  struct Snapshot {
    std::map<std::string, std::string> prefix;
    QList<QVariantList> rows;
  };
  Snapshot everything() const {
    return {TreeState(prefix.root()),
            alpha_->rows(QStringLiteral("SELECT pname, print_params FROM PRT_Params ORDER BY pname")) +
                alpha_->rows(QStringLiteral("SELECT username, lastcheck FROM Users ORDER BY username"))};
  }
  // What the user owns that a run may change: the installed files, the
  // registry's values and the company's lists (a run also writes its
  // journal and temporary files, which it removes again).
  Snapshot owned() const {
    Snapshot s{TreeState(prefix.hostPath("C:\\"), false), {}};
    std::erase_if(s.prefix, [](const auto& entry) {
      return entry.first.rfind("ProgramData", 0) == 0 || entry.first.rfind("users", 0) == 0;
    });
    for (const char* reg : {"/user.reg", "/system.reg"}) s.prefix[reg] = fixtures::RegistryValues(prefix.root() + reg);
    s.rows = alpha_->rows(QStringLiteral("SELECT pname, print_params FROM PRT_Params ORDER BY pname"));
    return s;
  }

  // The actions of a run's document, one per line, the names of the
  // temporary copies of carried files (which differ from run to run) made
  // constant.
  static std::string Actions(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString lines;
    for (const QJsonValue& action : QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("actions")].toArray())
      lines += QString::fromUtf8(QJsonDocument(action.toObject()).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
    static const QRegularExpression temporary(QStringLiteral("[A-Z]:[^\"]*?Update\\d+\\.tmp"));
    return lines.replace(temporary, QStringLiteral("<temp>")).toStdString();
  }

  std::string update_, updateWithoutCompanion_, pristine_;
  const dbtest::CompanyDatabase* alpha_ = nullptr;
  std::unique_ptr<QProcess> holder_;
};

TEST_P(PlanIsTheRunTest, TheDryRunChangesNothingAndSaysWhatTheRunDoes) {
  const std::string planJson = work + "/plan.json";
  const std::string runJson = work + "/run.json";
  for (const State state : {State::Older, State::CurrentNo, State::CurrentYes, State::NewerNo, State::NewerYes,
                            State::CompanionMissing, State::InUse, State::FolderMissing, State::ListsCurrent,
                            State::Interrupted, State::DamagedJournal}) {
    if (!applies(state)) continue;
    SCOPED_TRACE(NameOf(state));
    reset();
    std::string update;
    QStringList answer;
    prepare(state, &update, &answer);
    if (HasFatalFailure()) return;

    const Snapshot before = everything();
    const BatchRun plan = run(update, answer + QStringList{QStringLiteral("--dry-run"), QStringLiteral("--json"),
                                                           QString::fromStdString(planJson)});
    const Snapshot afterPlan = everything();
    EXPECT_TRUE(afterPlan.prefix == before.prefix) << "changed by the dry run:" << Differences(before.prefix, afterPlan.prefix);
    EXPECT_EQ(afterPlan.rows, before.rows) << "a database row changed";
    ASSERT_TRUE(plan.exitCode == 0 || plan.exitCode == 10 || plan.exitCode == 11)
        << plan.exitCode << "\n" << plan.out.toStdString() << plan.err.toStdString();

    const Snapshot ownedBefore = owned();
    const BatchRun done = run(update, answer + QStringList{QStringLiteral("--json"), QString::fromStdString(runJson)});
    releaseProgram();
    const std::string planned = Actions(planJson);
    EXPECT_EQ(Actions(runJson), planned) << "planned:\n" << plan.out.toStdString() << "\nrun:\n" << done.out.toStdString();
    EXPECT_EQ(done.exitCode == 1, plan.exitCode == 11) << "plan " << plan.exitCode << ", run " << done.exitCode << "\n"
                                                       << plan.out.toStdString() << "\n" << done.out.toStdString();
    const Snapshot ownedAfter = owned();
    const bool changed = ownedAfter.prefix != ownedBefore.prefix || ownedAfter.rows != ownedBefore.rows;
    if (plan.exitCode != 11) {
      EXPECT_EQ(changed, plan.exitCode == 10) << Differences(ownedBefore.prefix, ownedAfter.prefix) << "\n"
                                              << plan.out.toStdString();
    }
  }
}

// The first file a run's document says it wrote, as a host path.
std::string FirstWrittenFile(const fixtures::TempPrefix& prefix, const std::string& json) {
  QFile file(QString::fromStdString(json));
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("actions")].toArray()) {
    const QJsonObject action = value.toObject();
    const QString kind = action[QStringLiteral("action")].toString();
    if (kind == QStringLiteral("replace") || kind == QStringLiteral("copy") || kind == QStringLiteral("create"))
      return prefix.hostPath(action[QStringLiteral("target")].toString().toStdString());
  }
  return {};
}

// The last update taken back, for every routine: the rollback's dry run
// changes nothing and lists what the rollback then does; the rollback
// leaves what the user owns as before the update and the companies' lists
// as they are; a second one finds nothing to take back; the update runs
// again; and a file it wrote that was changed since stops the rollback
// before it changes anything.
TEST_P(PlanIsTheRunTest, TheLastUpdateIsTakenBackAsPlanned) {
  const std::string updateJson = work + "/update.json", planJson = work + "/plan.json", runJson = work + "/run.json";
  const QStringList yes{QStringLiteral("--answer"), QStringLiteral("yes")};
  const QStringList rollback{QStringLiteral("--rollback")};
  const auto json = [](const std::string& path) { return QStringList{QStringLiteral("--json"), QString::fromStdString(path)}; };
  reset();
  const Snapshot before = owned();
  EXPECT_EQ(run({}, rollback).exitCode, 4) << "nothing to take back before any update";

  const BatchRun update = run(update_, yes + json(updateJson));
  ASSERT_TRUE(update.exitCode == 0 || update.exitCode == 3) << update.out.toStdString();
  const Snapshot updated = owned();
  ASSERT_FALSE(updated.prefix == before.prefix);
#if defined(KELVARO_INSPECT)
  // What the workstation keeps to take the update back, as an
  // administrator reads it.
  const fixtures::ToolRun shown =
      fixtures::RunTool(QStringLiteral(KELVARO_INSPECT), {QStringLiteral("journal"), QStringLiteral("last-update")});
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_TRUE(shown.out.contains(QStringLiteral("Dernière mise à jour\t") + QString::fromStdString(updateName())))
      << shown.out.toStdString();
  EXPECT_TRUE(shown.out.contains(QStringLiteral("Disque occupé\t"))) << shown.out.toStdString();
#endif

  const Snapshot all = everything();
  const BatchRun plan = run({}, rollback + QStringList{QStringLiteral("--dry-run")} + json(planJson));
  EXPECT_EQ(plan.exitCode, 10) << plan.out.toStdString() << plan.err.toStdString();
  EXPECT_TRUE(everything().prefix == all.prefix) << "changed by the dry run:" << Differences(all.prefix, everything().prefix);

  const BatchRun done = run({}, rollback + json(runJson));
  EXPECT_EQ(done.exitCode, 0) << done.out.toStdString() << done.err.toStdString();
  EXPECT_EQ(Actions(runJson), Actions(planJson)) << "planned:\n" << plan.out.toStdString() << "\nrun:\n" << done.out.toStdString();
  const Snapshot takenBack = owned();
  EXPECT_TRUE(takenBack.prefix == before.prefix) << Differences(before.prefix, takenBack.prefix);
  EXPECT_EQ(takenBack.rows, updated.rows) << "the companies' lists stay as they are";
  EXPECT_EQ(run({}, rollback).exitCode, 4) << "a second rollback finds nothing to take back";
  EXPECT_EQ(run({}, rollback + QStringList{QStringLiteral("--dry-run")}).exitCode, 4);

  const BatchRun again = run(update_, yes + json(updateJson));
  ASSERT_TRUE(again.exitCode == 0 || again.exitCode == 3) << again.out.toStdString();
  EXPECT_TRUE(owned().prefix == updated.prefix) << Differences(updated.prefix, owned().prefix);

  const std::string written = FirstWrittenFile(prefix, updateJson);
  ASSERT_FALSE(written.empty());
  std::ofstream(written, std::ios::binary | std::ios::app) << "changed since";
  const Snapshot beforeRefusal = everything();
  const BatchRun refused = run({}, rollback);
  EXPECT_EQ(refused.exitCode, 1) << refused.out.toStdString();
  EXPECT_TRUE(refused.out.contains(QStringLiteral("a été modifié depuis la mise à jour"))) << refused.out.toStdString();
  EXPECT_TRUE(everything().prefix == beforeRefusal.prefix) << "a refused rollback changed:"
                                                           << Differences(beforeRefusal.prefix, everything().prefix);
}

INSTANTIATE_TEST_SUITE_P(Routines, PlanIsTheRunTest, ::testing::ValuesIn(Routines()),
                         [](const ::testing::TestParamInfo<Routine>& info) {
                           std::string name;
                           for (char c : std::string(info.param.product)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

}  // namespace

#endif
