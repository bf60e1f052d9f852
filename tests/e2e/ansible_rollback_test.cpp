// Taking the last update back on a fleet with the roll-out playbook
// (-e kelvaro_action=rollback), as an administrator would after an update
// that broke something: three workstations are updated, the rollback is
// checked (--check --diff: nothing changes, every workstation is "changed"),
// then made (every workstation is back as before the update, each outcome
// kept as <host>.rollback.json), then asked for again (nothing to take
// back: ok, not changed).
#include <QJsonDocument>
#include <QJsonObject>

#include "e2e_fixture.h"
#include "fixtures/ansible_play.h"
#include "fixtures/registry_values.h"
#include "fixtures/workstation_fleet.h"
#include "tree_state.h"

#if defined(KELVARO_UPDATE_BATCH) && defined(KELVARO_PACK) && defined(KELVARO_ANSIBLE_DIR)

namespace {

using e2e::Differences;
using e2e::TreeState;

// Reads one report; a file that cannot be opened, or text that is not a JSON object, gives an
// empty object, so the field checks below fail instead of crashing.
QJsonObject ReadJson(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

class AnsibleRollbackTest : public e2e::UpdateRunTest {
 protected:
  void SetUp() override {
    e2e::UpdateRunTest::SetUp();
    // A skipped base setup returns here, so no database or fleet is built and site_ stays null.
    if (IsSkipped()) return;
    shared_ = std::make_unique<dbtest::CompanyDatabase>();
    site_ = std::make_unique<fixtures::WorkstationFleet>(
        3, std::vector<fixtures::SharedCompany>{{QStringLiteral("Alpha"), shared_->folder().path()}}, "torvida_1_2_3_9.dll");
  }

  // Each host gets its own prefix, and every host runs with a local connection, so no SSH server
  // is needed; rollback plays pass an empty update path.
  std::string inventory(const std::string& update) const {
    std::string text = "[workstations]\n";
    for (int i = 0; i < site_->size(); ++i)
      text += name(i) + " kelvaro_wineprefix=" + site_->workstation(i).root() + "\n";
    return text +
           "[workstations:vars]\nansible_connection=local\nansible_python_interpreter=/usr/bin/python3\n"
           "kelvaro_update_batch=" KELVARO_UPDATE_BATCH "\nkelvaro_update_file=" +
           update + "\nkelvaro_report_dir=" + work + "/reports\n";
  }
  // Hosts are numbered from one: index 0 gives "poste1", index 2 gives "poste3".
  static std::string name(int i) { return "poste" + std::to_string(i + 1); }

  QString play(const std::string& update, const QStringList& extra, int* exitCode) {
    return fixtures::RunPlaybook(KELVARO_ANSIBLE_DIR, work, inventory(update), site_->size(), exitCode, extra);
  }

  // Every byte of every prefix.
  std::map<std::string, std::string> siteState() const {
    std::map<std::string, std::string> state;
    for (int i = 0; i < site_->size(); ++i) {
      // Each path is prefixed with its host's name, so equal paths in the three prefixes stay
      // separate keys.
      for (const auto& [path, entry] : TreeState(site_->workstation(i).root())) state[name(i) + path] = entry;
    }
    return state;
  }
  // What each workstation's user owns: drive C (but the program data and
  // the users' folders) and the registry's values.
  std::map<std::string, std::string> owned() const {
    std::map<std::string, std::string> state;
    for (int i = 0; i < site_->size(); ++i) {
      const fixtures::TempPrefix& prefix = site_->workstation(i);
      for (const auto& [path, entry] : TreeState(prefix.hostPath("C:\\"), false)) {
        // rfind(x, 0) == 0 is a prefix test: entries under ProgramData and users are left out of
        // the comparison.
        if (path.rfind("ProgramData", 0) != 0 && path.rfind("users", 0) != 0) state[name(i) + "/" + path] = entry;
      }
      for (const char* reg : {"/user.reg", "/system.reg"})
        state[name(i) + reg] = fixtures::RegistryValues(prefix.root() + reg);
    }
    return state;
  }

  // Every host must appear in the play's recap with the given changed count and no failure; a
  // missing host stops this helper, not the whole test.
  void expectRecap(const QString& output, int changed, const char* what) {
    const std::map<std::string, fixtures::Recap> recap = fixtures::ParseRecap(output);
    for (int i = 0; i < site_->size(); ++i) {
      ASSERT_TRUE(recap.count(name(i))) << what << "\n" << output.toStdString();
      EXPECT_EQ(recap.at(name(i)).changed, changed) << what << " " << name(i) << "\n" << output.toStdString();
      EXPECT_EQ(recap.at(name(i)).failed, 0) << what << " " << name(i) << "\n" << output.toStdString();
    }
  }

  std::unique_ptr<dbtest::CompanyDatabase> shared_;
  std::unique_ptr<fixtures::WorkstationFleet> site_;
};

TEST_F(AnsibleRollbackTest, TheRollbackIsCheckedThenMadeOnEveryWorkstation) {
  carryTorvidaUpdate();
  const std::string update = pack();
  const QStringList rollback{QStringLiteral("-e"), QStringLiteral("kelvaro_action=rollback")};
  // Taken before the update: after the rollback, each workstation's files and registry values must
  // equal this again.
  const auto before = owned();
  int exitCode = -1;

  const QString updated = play(update, {}, &exitCode);
  ASSERT_EQ(exitCode, 0) << updated.toStdString();
  expectRecap(updated, 1, "the update");
  // The update must have changed something, or the later return to this state would prove nothing.
  ASSERT_FALSE(owned() == before);

  // Every byte of every prefix, not just what the user owns, so that any write by the check is
  // caught.
  const auto site = siteState();
  // A rollback plays without an update file, since the run takes back the last update it recorded.
  const QString checked = play({}, rollback + QStringList{QStringLiteral("--check"), QStringLiteral("--diff")}, &exitCode);
  EXPECT_EQ(exitCode, 0) << checked.toStdString();
  expectRecap(checked, 1, "the check");
  EXPECT_TRUE(siteState() == site) << "changed by the check:" << Differences(site, siteState());
  // --diff: the library put back, in Ansible's before/after form.
  EXPECT_TRUE(checked.contains(QStringLiteral("-C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll  version 2.0.0.0\n"
                                              "+C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll  version 1.2.3.9")))
      << checked.toStdString();

  const QString done = play({}, rollback, &exitCode);
  EXPECT_EQ(exitCode, 0) << done.toStdString();
  expectRecap(done, 1, "the rollback");
  EXPECT_TRUE(owned() == before) << Differences(before, owned());
  for (int i = 0; i < site_->size(); ++i) {
    // The check leaves <host>.rollback.plan.json, which must read would-change; the rollback
    // itself leaves <host>.rollback.json, which must read ok with rollback set.
    const QJsonObject plan = ReadJson(work + "/reports/" + name(i) + ".rollback.plan.json");
    EXPECT_EQ(plan[QStringLiteral("outcome")].toString(), QStringLiteral("would-change")) << name(i);
    const QJsonObject outcome = ReadJson(work + "/reports/" + name(i) + ".rollback.json");
    EXPECT_EQ(outcome[QStringLiteral("outcome")].toString(), QStringLiteral("ok")) << name(i);
    EXPECT_TRUE(outcome[QStringLiteral("rollback")].toBool()) << name(i);
    EXPECT_EQ(ReadJson(work + "/reports/" + name(i) + ".json")[QStringLiteral("outcome")].toString(),
              QStringLiteral("ok"))
        << "the update's outcome is kept beside the rollback's";
  }

  // With nothing left to take back, a second rollback still exits 0 but reports no host as
  // changed.
  const QString again = play({}, rollback, &exitCode);
  EXPECT_EQ(exitCode, 0) << again.toStdString();
  expectRecap(again, 0, "a second rollback");
}

}  // namespace

#endif
