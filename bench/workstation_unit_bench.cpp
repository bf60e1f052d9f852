// What undo costs a run when nothing fails: the address manager's update
// with a 40 MB program library run to its end with its unit of changes
// (journal records made durable before each change, replaced files kept
// under a second name, the journal removed at the end) against the same
// routine through the door that makes each change as it comes, as a run
// without undo would.
//
//   bench_workstation_unit [ROUNDS]        (default 15)
//
// Each round puts the old installation back (not timed) and times one run of
// each kind in wall-clock time (the journal's cost is waiting for the disk),
// taking turns on which goes first. Prints the medians and their ratio
// against its ceiling of 1.05; exit code 1 above it. It also prints the disk
// space the kept files held at their peak, against the size of the files
// the run replaced: a kept file is a second name, never a copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/payload.h"
#include "engine/update_common.h"
#include "engine/update_run.h"
#include "engine/workstation_unit.h"
#include "fixtures/temp_prefix.h"
#include "library_like_bytes.h"
#include "median.h"
#include "packed_module.h"
#include "platform/module_resources.h"
#include "support/change_seam.h"
#include "support/scripted_user.h"
#include "support/text.h"

namespace {

constexpr double kCeiling = 1.05;
constexpr double kRollbackCeiling = 1.1;
const std::string kFolder = "C:\\WKelvaro\\Torvida\\Programs\\";

struct Carried {
  const char* name;
  qsizetype size;
  bool installed;  // an older copy is there before the run
};

const Carried kFiles[] = {
    {"WKTorvida2.dll", 40 << 20, true}, {"IBANKernel.dll", 900 << 10, true}, {"Torvida.chm", 1400 << 10, false},
    {"ssleay32.dll", 350 << 10, true},  {"libeay32.dll", 1300 << 10, true},
};

void writeUpdate(const std::string& path) {
  // Newer than the installed files: the run replaces without asking.
  const platform::FileTime newer = (1800000000ull + platform::kUnixEpochInFileTimeSeconds) * 10000000ull;
  std::vector<std::pair<QString, QByteArray>> payloads;
  uint32_t seed = 1;
  for (const Carried& c : kFiles)
    payloads.emplace_back(QString::fromLatin1(c.name), kelvaro::EncodePayload(bench::libraryLikeBytes(c.size, seed++), newer));
  payloads.emplace_back(QStringLiteral("Updates.txt"), kelvaro::EncodePayload("Torvida\r\n", newer));
  bench::WritePackedModule(path, payloads);
}

// The old installation again: every installed file written anew, nothing
// of a run left.
void installOld(const fixtures::TempPrefix& prefix) {
  std::filesystem::remove_all(prefix.hostPath("C:\\WKelvaro"));
  uint32_t seed = 100;
  for (const Carried& c : kFiles) {
    if (!c.installed) continue;
    const QByteArray bytes = bench::libraryLikeBytes(c.size, seed++);
    prefix.writeFile(kFolder + c.name, bytes.toStdString());
  }
  sync();
}

uint64_t freeBytes(const std::string& path) {
  struct statvfs fs {};
  statvfs(path.c_str(), &fs);
  return uint64_t(fs.f_bavail) * fs.f_frsize;
}

// The routine alone, through the unit (journal) or through the door that
// makes each change as it comes (no journal), as a run without undo would.
kelvaro::TUpdateResultType runRoutine(kelvaro::TdmUpdateCommon& engine, bool journal) {
  if (!journal) return kelvaro::RunProductRoutine(engine, kelvaro::antTorvida);
  kelvaro::WorkstationUnit unit;
  // As a run's unit: it keeps the record of the last update, with the
  // digest of every file it writes.
  unit.SetAbout(QStringLiteral("C:\\MajBench"), QStringLiteral("Torvida"), false);
  kelvaro::TUpdateResultType result;
  {
    kelvaro::ScopedChanges door(&unit);
    result = kelvaro::RunProductRoutine(engine, kelvaro::antTorvida);
  }
  return unit.KeepChanges() ? result : kelvaro::urtKo;
}

double timedRun(kelvaro::TdmUpdateCommon& engine, bool journal) {
  QElapsedTimer clock;
  clock.start();
  const kelvaro::TUpdateResultType result = runRoutine(engine, journal);
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  if (result != kelvaro::urtOk) {
    std::fprintf(stderr, "the run did not end well (%d)\n", int(result));
    std::exit(2);
  }
  return seconds;
}

// A door around the unit's that notes the least free disk space seen
// before each change: the kept files' share of it.
class FreeSpaceWatch final : public kelvaro::WorkstationChanges {
 public:
  FreeSpaceWatch(kelvaro::WorkstationChanges* inner, std::string path) : inner_(inner), path_(std::move(path)) {}
  bool WriteFile(const QString& target, const QString& source, const std::function<bool()>& write) override {
    return inner_->WriteFile(target, source, [&] {
      const bool ok = write();
      least_ = std::min(least_, freeBytes(path_));
      return ok;
    });
  }
  bool CreateFolder(const QString& folder) override { return inner_->CreateFolder(folder); }
  bool RemoveFile(const QString& target, const std::function<bool()>& remove) override {
    return inner_->RemoveFile(target, remove);
  }
  bool DeleteRegistryKey(int root, const QString& key, const std::function<bool()>& remove) override {
    return inner_->DeleteRegistryKey(root, key, remove);
  }
  bool SetRegistryValue(int root, const QString& key, const QString& name, const QString& data,
                        const std::function<bool()>& write) override {
    return inner_->SetRegistryValue(root, key, name, data, write);
  }
  kelvaro::PrintListStore StorePrintList(const QString& company, const QString& key,
                                         const std::function<kelvaro::PrintListStore()>& inspect,
                                         const std::function<kelvaro::PrintListStore()>& store) override {
    return inner_->StorePrintList(company, key, inspect, store);
  }
  bool KeepChanges() override { return inner_->KeepChanges(); }
  uint64_t least() const { return least_; }

 private:
  kelvaro::WorkstationChanges* inner_;
  std::string path_;
  uint64_t least_ = UINT64_MAX;
};

// How far the free space of the program's file system falls below where it
// was before the run, at its lowest between changes.
double peakDrop(kelvaro::TdmUpdateCommon& engine, const fixtures::TempPrefix& prefix, bool journal) {
  installOld(prefix);
  const std::string folder = prefix.hostPath(kFolder);
  const uint64_t before = freeBytes(folder);
  kelvaro::WorkstationUnit unit;
  FreeSpaceWatch watch(journal ? static_cast<kelvaro::WorkstationChanges*>(&unit) : &kelvaro::Changes(), folder);
  {
    kelvaro::ScopedChanges door(&watch);
    engine.SetAppNameType(kelvaro::antTorvida);
    engine.UpdateTorvida();
  }
  unit.KeepChanges();
  return before > watch.least() ? double(before - watch.least()) : 0;
}

// The disk the files kept for taking the last update back hold.
double lastUpdateDisk(const fixtures::TempPrefix& prefix) {
  double bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(prefix.hostPath(kFolder))) {
    struct stat st {};
    if (entry.path().string().ends_with(".kelvaro-last") && stat(entry.path().c_str(), &st) == 0)
      bytes += double(st.st_blocks) * 512;
  }
  return bytes;
}

// The rollback of the last update, timed; the workstation updated first
// (not timed).
double timedRollback(kelvaro::TdmUpdateCommon& engine, const fixtures::TempPrefix& prefix) {
  installOld(prefix);
  timedRun(engine, true);
  sync();
  QElapsedTimer clock;
  clock.start();
  const kelvaro::RunUpdateOutcome outcome = kelvaro::RunRollback(engine);
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  if (outcome.failed || !outcome.productRun) {
    std::fprintf(stderr, "the rollback did not end well\n");
    std::exit(2);
  }
  return seconds;
}

// What a rollback cannot do with less: each kept file renamed back over
// the file the update wrote, and the folder made durable.
double timedRenamesBack(kelvaro::TdmUpdateCommon& engine, const fixtures::TempPrefix& prefix) {
  installOld(prefix);
  timedRun(engine, true);
  sync();
  const std::string folder = prefix.hostPath(kFolder);
  QElapsedTimer clock;
  clock.start();
  for (const Carried& c : kFiles) {
    const std::string file = folder + "/" + c.name;
    if (c.installed) std::rename((file + ".kelvaro-last").c_str(), file.c_str());
    else std::remove(file.c_str());
  }
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  fsync(fd);
  close(fd);
  return double(clock.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  fixtures::TempPrefix prefix;
  kelvaro::ScopedScriptedUser user;
  const std::string update = prefix.root() + "/MajBench";
  writeUpdate(update);
  platform::SetResourceModule(kelvaro::toW(QString::fromStdString(update)));
  kelvaro::TdmUpdateCommon engine;
  engine.InitLog(&user.user);

  std::vector<double> withJournal, direct;
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool journal = (side == 0) == (round % 2 == 0);
      installOld(prefix);
      user.user.report.clear();
      (journal ? withJournal : direct).push_back(timedRun(engine, journal));
    }
  }
  const double a = bench::Median(withJournal), b = bench::Median(direct);
  const double ratio = a / b;
  std::printf("run with its journal:        %.3f s (median of %d)\n", a, rounds);
  std::printf("run without the journal:     %.3f s (median of %d)\n", b, rounds);
  std::printf("ratio journal / without:      %.3f (ceiling %.2f)\n", ratio, kCeiling);

  // The extra disk the kept files hold at their peak: the least free space
  // seen between changes, with the journal and without.
  uint64_t replaced = 0;
  for (const Carried& c : kFiles) replaced += c.installed ? uint64_t(c.size) : 0;
  const double withKept = peakDrop(engine, prefix, true), without = peakDrop(engine, prefix, false);
  std::printf("peak extra disk while the unit lasts: %.1f MB (the files it replaced: %.1f MB)\n",
              (withKept - without) / 1048576.0, double(replaced) / 1048576.0);
  installOld(prefix);
  timedRun(engine, true);
  std::printf("disk the last update holds after the run: %.1f MB (the files it replaced: %.1f MB)\n",
              lastUpdateDisk(prefix) / 1048576.0, double(replaced) / 1048576.0);

  // Taking the update back against renaming the kept files back.
  std::vector<double> rollback, renames;
  for (int round = 0; round < rounds; ++round) {
    rollback.push_back(timedRollback(engine, prefix));
    renames.push_back(timedRenamesBack(engine, prefix));
  }
  const double r = bench::Median(rollback), n = bench::Median(renames);
  std::printf("rollback of the update:      %.4f s (median of %d)\n", r, rounds);
  std::printf("renaming the files back:     %.4f s (median of %d)\n", n, rounds);
  std::printf("ratio rollback / renames:    %.2f (ceiling %.2f)\n", r / n, kRollbackCeiling);
  return ratio <= kCeiling && r / n <= kRollbackCeiling ? 0 : 1;
}
