// The roll-out at the scale of a site's evening, on this machine: 24
// workstations (prefixes of their own) and 40 companies whose databases are
// on the local server, rolled out by the playbook as shipped, every
// workstation at once through Ansible's forks, twice:
// - lists absent: the first workstation to reach a company adds its lists,
//   every other one finds them current (an evening's roll-out);
// - lists current: the old library put back on every workstation, the lists
//   left as the first roll-out stored them (a second roll-out, or one after
//   another site's).
// For each, the wall time, the server's CPU, and both per
// workstation-company visit; then what 1,000 workstations and 500
// companies cost the server at the measured rate.
//
//   bench_rollout_scale [--pairs=N]   (default 1; needs root, the server on
//                                      127.0.0.1:3050 and ansible-playbook)
#include <sys/resource.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/company_database.h"
#include "fixtures/ansible_play.h"
#include "fixtures/packed_update.h"
#include "fixtures/temp_prefix.h"
#include "fixtures/workstation_fleet.h"
#include "median.h"
#include "server_cpu.h"
#include "site_runs.h"
#include "support/registry_access.h"

namespace {

using bench::Clock;
constexpr int kWorkstations = 24;
constexpr int kCompanies = 40;
constexpr double kSiteWorkstations = 1000;
constexpr double kSiteCompanies = 500;
const char* const kOldLibrary = "torvida_1_2_3_9.dll";

QString CompanyName(int i) { return QStringLiteral("Societe%1").arg(i + 1, 2, 10, QLatin1Char('0')); }

// A database path as a workstation names it: every workstation maps drive D:
// to the machine's root, so that forty databases need no forty letters.
QString DatabaseName(const dbtest::CompanyDatabase& db) {
  return QStringLiteral("127.0.0.1:D:") + QString::fromStdString(db.folder().path()).replace(QLatin1Char('/'), QLatin1Char('\\')) +
         QStringLiteral("\\company.fdb");
}

// One workstation: the address manager's old library, its computer name,
// and every company of the site.
bool SetUpWorkstation(const fixtures::TempPrefix& prefix, int index,
                      const std::vector<std::unique_ptr<dbtest::CompanyDatabase>>& databases) {
  fixtures::InstallTorvida(prefix, kOldLibrary);
  prefix.addDrive('D', "/");
  const fixtures::PrefixScope current(prefix.root());
  using kelvaro::kHkeyLocalMachine;
  bool written = kelvaro::WriteRegistryValue(
      kHkeyLocalMachine, QStringLiteral("System\\CurrentControlSet\\Control\\ComputerName\\ComputerName"),
      QStringLiteral("ComputerName"), fixtures::WorkstationFleet::ComputerName(index), kelvaro::RegistryKind::String, true);
  std::string companyFile;
  for (int i = 0; i < int(databases.size()); ++i) {
    written = written && kelvaro::WriteRegistryValue(kHkeyLocalMachine,
                                                     QStringLiteral("SOFTWARE\\KELVARO S.A.\\Torvida\\") + CompanyName(i),
                                                     QStringLiteral("DatabaseName"), DatabaseName(*databases[size_t(i)]),
                                                     kelvaro::RegistryKind::String, true);
    companyFile += CompanyName(i).toStdString() + "\r\n";
  }
  prefix.writeFile("C:\\Kelvaro\\multiste.txt", companyFile);
  return written;
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Rollout {
  double seconds = 0;
  double serverCpu = 0;
  double otherCpu = 0;  // Ansible and the updates, on the controller and the workstations
  int updated = 0;
};

Rollout RollOut(const std::string& folder, const std::string& inventory) {
  std::filesystem::create_directories(folder);
  Rollout rollout;
  const double serverBefore = bench::ServerCpuSeconds();
  const double otherBefore = ChildrenCpuSeconds();
  const auto started = Clock::now();
  int exitCode = -1;
  const QString output = fixtures::RunPlaybook(KELVARO_ANSIBLE_DIR, folder, inventory, kWorkstations, &exitCode);
  rollout.seconds = bench::SecondsSince(started);
  rollout.serverCpu = bench::ServerCpuSeconds() - serverBefore;
  rollout.otherCpu = ChildrenCpuSeconds() - otherBefore;
  for (const auto& [host, counts] : fixtures::ParseRecap(output)) rollout.updated += counts.changed == 1 && counts.failed == 0;
  if (exitCode != 0 || rollout.updated != kWorkstations)
    std::fprintf(stderr, "roll-out ended with %d, %d updated:\n%s\n", exitCode, rollout.updated, qPrintable(output));
  return rollout;
}

void Print(const char* what, const std::vector<Rollout>& rollouts) {
  std::vector<double> seconds, server, other;
  for (const Rollout& r : rollouts) {
    seconds.push_back(r.seconds);
    server.push_back(r.serverCpu);
    other.push_back(r.otherCpu);
  }
  const double visits = double(kWorkstations) * kCompanies;
  const double perVisit = bench::Median(server) / visits;
  std::printf("%s: wall %.1f s, server CPU %.2f s, other CPU %.1f s; per workstation-company visit: wall %.1f ms, "
              "server CPU %.2f ms\n",
              what, bench::Median(seconds), bench::Median(server), bench::Median(other),
              bench::Median(seconds) / visits * 1e3, perVisit * 1e3);
  const double siteHours = perVisit * kSiteWorkstations * kSiteCompanies / 3600;
  std::printf("  at that rate, %.0f workstations and %.0f companies cost the server %.2f hours of CPU (%.0f visits)\n",
              kSiteWorkstations, kSiteCompanies, siteHours, kSiteWorkstations * kSiteCompanies);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int pairs = bench::PairsFlag(argc, argv, 1);
  if (!bench::ServerThere()) return 1;
  fixtures::TempDir work;
  const fixtures::UpdatePackage package(work.path());
  fixtures::CarryFleetUpdate(package, "torvida_2_0_0_0.dll");
  const std::string update = package.pack("MajTorvida", fixtures::UpdatePackage::Base::BatchRunner);
  if (update.empty()) return 1;
  std::vector<std::unique_ptr<dbtest::CompanyDatabase>> databases;
  for (int i = 0; i < kCompanies; ++i) databases.push_back(std::make_unique<dbtest::CompanyDatabase>());
  std::vector<std::unique_ptr<fixtures::TempPrefix>> workstations;
  std::string inventory = "[workstations]\n";
  for (int i = 0; i < kWorkstations; ++i) {
    workstations.push_back(std::make_unique<fixtures::TempPrefix>(fixtures::TempPrefix::Use::AsOther));
    if (!SetUpWorkstation(*workstations.back(), i, databases)) {
      std::fprintf(stderr, "cannot set workstation %d up\n", i + 1);
      return 1;
    }
    inventory += "poste" + std::to_string(i + 1) + " kelvaro_wineprefix=" + workstations.back()->root() + "\n";
  }
  inventory += "[workstations:vars]\nansible_connection=local\nansible_python_interpreter=/usr/bin/python3\n"
               "kelvaro_update_batch=" KELVARO_UPDATE_BATCH "\nkelvaro_update_file=" + update +
               "\nkelvaro_report_dir=" + work.path() + "/reports\n";

  std::printf("%d workstations, %d companies, %zu lists each, %d forks, every workstation at once\n", kWorkstations,
              kCompanies, fixtures::FleetLists().size(), kWorkstations);
  std::vector<Rollout> absent, current;
  bool allUpdated = true;
  for (int pair = 0; pair < pairs; ++pair) {
    for (const auto& db : databases) db->exec({QStringLiteral("DELETE FROM PRT_Params")});
    for (const auto& ws : workstations) fixtures::InstallTorvida(*ws, kOldLibrary);
    absent.push_back(RollOut(work.path() + "/absent" + std::to_string(pair), inventory));
    for (const auto& ws : workstations) fixtures::InstallTorvida(*ws, kOldLibrary);
    current.push_back(RollOut(work.path() + "/current" + std::to_string(pair), inventory));
    allUpdated = allUpdated && absent.back().updated == kWorkstations && current.back().updated == kWorkstations;
  }
  Print("lists absent (the first workstation in each company adds them)", absent);
  Print("lists current (every visit only reads)", current);
  std::printf("every roll-out updated every workstation: %s\n", allUpdated ? "yes" : "NO");
  return allUpdated ? 0 : 1;
}
