// What the checks of ConnectAsKelvaro cost: the module's connect and
// disconnect (client check, attachment, services query, identity and
// version, two free-space queries, presence registration and removal) next
// to a bare attach and detach by the client, on the same database of the
// local server, in the same run. The ratio is printed at the end against the
// floor of 4.
//
// Each benchmark also counts the server's CPU per iteration (server_ms), with
// the database idle between iterations (the server opens and closes it each
// time) and held open by another attachment (held:1), as when other desks
// have the product open: what one workstation's visit of one company costs
// the server, step by step.
//
// Needs the server on 127.0.0.1:3050 (scripts/firebird/start-server.sh) and
// root (the database folder is handed to the firebird user).
#include <benchmark/benchmark.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "db/db_connection.h"
#include "db/fb_handles.h"
#include "fixtures/temp_prefix.h"
#include "db/ib_components.h"
#include "server_cpu.h"
#include "support/scripted_user.h"

namespace {

std::string g_folder;  // host folder of the database, drive D: of the prefix

std::string ScriptsDir() {
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "scripts" / "firebird").string();
}

bool CreateDatabase() {
  char pattern[] = "/tmp/kelvaro-bench-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  g_folder = pattern;
  const passwd* user = getpwnam("firebird");
  const group* grp = getgrnam("firebird");
  if (!user || !grp || chown(pattern, user->pw_uid, grp->gr_gid) != 0) return false;
  chmod(pattern, 02775);
  const std::string command = ScriptsDir() + "/create-database.sh " + g_folder + "/company.fdb >/dev/null";
  return std::system(command.c_str()) == 0;
}

QByteArray DatabaseName() { return QByteArray("127.0.0.1:") + QByteArray::fromStdString(g_folder) + "/company.fdb"; }

void Attach(kelvaro::db::Attachment* attachment) {
  using namespace kelvaro::db;
  ParameterBlock dpb({isc_dpb_version1});
  dpb.addString(isc_dpb_user_name, "KELVARO");
  dpb.addString(isc_dpb_password, "83527146");
  dpb.addString(isc_dpb_lc_ctype, "ISO8859_1");
  attachment->attach(DatabaseName(), dpb);
}

// The server's CPU over the benchmark's loop, per iteration; with held, the
// database kept open meanwhile by an attachment of its own.
class ServerCpu {
 public:
  explicit ServerCpu(benchmark::State& state) : state_(state) {
    if (state.range(0) != 0) Attach(&held_);
    before_ = bench::ServerCpuSeconds();
  }
  ~ServerCpu() {
    const double seconds = bench::ServerCpuSeconds() - before_;
    state_.counters["server_ms"] = seconds * 1000.0 / double(std::max<benchmark::IterationCount>(state_.iterations(), 1));
    if (held_.isOpen()) held_.detach();
  }

 private:
  benchmark::State& state_;
  kelvaro::db::Attachment held_;
  double before_ = 0;
};

void BM_BareAttachDetach(benchmark::State& state) {
  ServerCpu cpu(state);
  for (auto _ : state) {
    kelvaro::db::Attachment attachment;
    Attach(&attachment);
    attachment.detach();
  }
}
BENCHMARK(BM_BareAttachDetach)->Arg(0)->Arg(1)->ArgName("held")->Unit(benchmark::kMillisecond);

// The server's build, as the module checks it at each connection: a
// services attachment of its own.
void BM_ServerVersion(benchmark::State& state) {
  using namespace kelvaro::db;
  ServerCpu cpu(state);
  IbServerProperties properties;
  properties.params() << QStringLiteral("user_name=KELVARO") << QStringLiteral("password=83527146");
  properties.setProtocol(IbServerProperties::TCP);
  properties.setServerName(QStringLiteral("127.0.0.1"));
  for (auto _ : state) {
    properties.attach();
    benchmark::DoNotOptimize(properties.fetchVersionInfo());
    properties.detach();
  }
}
BENCHMARK(BM_ServerVersion)->Arg(0)->ArgName("held")->Unit(benchmark::kMillisecond);

void BM_ConnectAsKelvaroDisconnect(benchmark::State& state) {
  using namespace kelvaro::db;
  ServerCpu cpu(state);
  fixtures::TempPrefix prefix;
  prefix.addDrive('D', g_folder);
  kelvaro::ScopedScriptedUser scripted;
  TdmDBConnection module;
  int pauses = 0;
  module.DatabaseManager->setPauseFunction([&](int) { ++pauses; });
  module.Init(2, QStringLiteral("WK_Torvida"), QString(), QStringLiteral("Bench"));
  module.SetParams(QStringLiteral("127.0.0.1:D:\\company.fdb"), QString(), QString(), QString());
  // The update's visits: the workstation announced only before a write.
  if (state.range(1) != 0) module.SetPresenceBeforeFirstWrite();
  for (auto _ : state) {
    module.ConnectAsKelvaro();
    if (!module.Connected()) state.SkipWithError("not connected");
    module.Disconnect();
  }
  if (pauses > 0 || !scripted.user.shown.empty()) state.SkipWithError("the normal path paused or spoke");
}
BENCHMARK(BM_ConnectAsKelvaroDisconnect)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"held", "presence_on_write"})
    ->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (!CreateDatabase()) {
    std::fprintf(stderr, "cannot create the benchmark database (server running? root?)\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);

  const auto bare = reporter.times.find("BM_BareAttachDetach/held:0");
  const auto full = reporter.times.find("BM_ConnectAsKelvaroDisconnect/held:0/presence_on_write:0");
  if (bare == reporter.times.end() || full == reporter.times.end()) return 1;
  const double ratio = full->second / bare->second;
  std::printf("ConnectAsKelvaro+Disconnect / bare attach+detach = %.2f (floor: at most 4.00) %s\n", ratio,
              ratio <= 4.0 ? "OK" : "ABOVE");
  return 0;
}
