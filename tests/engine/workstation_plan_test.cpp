// The door of a dry run: it never makes a change (the change's function is
// never called), it describes each one from what is there and from what it
// planned before, and it answers the routine as the change would have.
#include "engine/workstation_plan.h"

#include "engine_fixture.h"
#include "platform/files.h"
#include "support/registry_access.h"

namespace {

using namespace kelvaro;
using Kind = WorkstationAction::Kind;

// The folder ends with a backslash, so a file's path is the folder plus its name, e.g. kFolder +
// "WKTorvida2.dll".
const QString kFolder = QStringLiteral("C:\\WKelvaro\\Torvida\\Programs\\");
const QString kKey = QStringLiteral("SOFTWARE\\KELVARO S.A.\\Torvida\\Program");

class WorkstationPlanTest : public enginetest::EngineTest {
 protected:
  // A change the plan must never make.
  const std::function<bool()> never = [this] {
    // Any call of the change sets made; the EXPECT_FALSE(made) checks at each test's end catch a
    // plan that really made a change.
    made = true;
    return true;
  };
  bool made = false;
  // One plan is shared by all the steps of a test, so each step is planned against what the
  // earlier steps left in it.
  WorkstationPlan plan;
};

// Each step is planned after the ones before it, as a run would make them.
TEST_F(WorkstationPlanTest, FilesAndFoldersArePlannedOnWhatIsThereAndWhatWasPlannedBefore) {
  writeFile("C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll", enginetest::ProgramWithVersion(1, 2));
  const std::string library = enginetest::ProgramWithVersion(2, 0);
  writeFile("C:\\Kelvaro\\carried.dll", library);
  writeFile("C:\\Kelvaro\\logo.bmp", "picture");
  const QString carried = QStringLiteral("C:\\Kelvaro\\carried.dll");
  const QString picture = QStringLiteral("C:\\Kelvaro\\logo.bmp");
  const QString help = QStringLiteral("C:\\WKelvaro\\Aide\\Images\\");
  // The steps run in table order and depend on it: the logo write is refused until the step that
  // plans the help folder, and only then planned.
  const struct Step {
    const char* what;
    std::function<bool()> plan;
    bool answer;
    // Compared only when answer is false.
    uint32_t error;  // the last error after a refusal
    QList<std::pair<Kind, QString>> listed;  // what the step adds to the plan
    // Compared only when the step lists at least one action.
    QString before, after;                   // of the last action listed
  } steps[] = {
      {"the library replaced", [&] { return plan.WriteFile(kFolder + "WKTorvida2.dll", carried, never); }, true, 0,
       {{Kind::ReplaceFile, kFolder + "WKTorvida2.dll"}}, QStringLiteral("1.2.0.0"), QStringLiteral("2.0.0.0")},
      {"replaced again: the version is the planned one",
       [&] { return plan.WriteFile(kFolder + "WKTorvida2.dll", carried, never); }, true, 0,
       {{Kind::ReplaceFile, kFolder + "WKTorvida2.dll"}}, QStringLiteral("2.0.0.0"), QStringLiteral("2.0.0.0")},
      {"a carried file that is not there, into a folder that is not there either",
       [&] { return plan.WriteFile(help + "ssleay32.dll", QString(), never); }, false, platform::kErrorFileNotFound,
       {}, {}, {}},
      {"a file in a folder that is not there",
       [&] { return plan.WriteFile(help + "logo.bmp", picture, never); }, false, platform::kErrorPathNotFound, {},
       {}, {}},
      {"the folder planned", [&] { return plan.CreateFolder(help); }, true, 0, {{Kind::CreateFolder, help}}, {}, {}},
      {"planned once", [&] { return plan.CreateFolder(help); }, true, 0, {}, {}, {}},
      {"its parent counts as there", [&] { return plan.CreateFolder(QStringLiteral("C:\\WKelvaro\\Aide")); }, true, 0,
       {}, {}, {}},
      {"now the file can be written", [&] { return plan.WriteFile(help + "logo.bmp", picture, never); }, true, 0,
       {{Kind::CreateFile, help + "logo.bmp"}}, {}, {}},
      {"a second write of a new file copies over the first",
       [&] { return plan.WriteFile(help + "logo.bmp", picture, never); }, true, 0,
       {{Kind::CopyFile, help + "logo.bmp"}}, {}, {}},
      {"a carried file that is not there, over a file that is",
       [&] { return plan.WriteFile(kFolder + "WKTorvida2.dll", QString(), never); }, false,
       platform::kErrorFileNotFound, {}, {}, {}},
  };
  // The "planned once" step expects no actions, so TakeActions hands back only what was planned
  // since the last call.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Clearing the last error first keeps an earlier step's error from passing this step's check.
    platform::SetLastError(0);
    EXPECT_EQ(step.plan(), step.answer);
    if (!step.answer) {
      EXPECT_EQ(platform::GetLastError(), step.error);
    }
    QList<std::pair<Kind, QString>> listed;
    const std::vector<WorkstationAction> actions = plan.TakeActions();
    for (const WorkstationAction& a : actions) listed.append({a.kind, a.target});
    EXPECT_EQ(listed, step.listed);
    if (!actions.empty()) {
      EXPECT_EQ(actions.back().before, step.before);
      EXPECT_EQ(actions.back().after, step.after);
    }
  }
  // After every step the disk is as it was: the help folder was never made and the library is
  // still 1.2.
  EXPECT_FALSE(made);
  EXPECT_FALSE(exists("C:\\WKelvaro\\Aide"));
  EXPECT_EQ(read("C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll"), enginetest::ProgramWithVersion(1, 2));
}

TEST_F(WorkstationPlanTest, AFileAnotherProgramHoldsIsInUseAndRefusedAsTheRunRefusesIt) {
  writeFile("C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll", "installed");
  writeFile("C:\\Kelvaro\\carried.dll", "carried");
  // The holder keeps the installed library open for the rest of the test, so the plan meets the
  // sharing violation a real run would meet.
  const enginetest::FileHolder holder(prefix.hostPath("C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll"));
  EXPECT_FALSE(plan.WriteFile(kFolder + "WKTorvida2.dll", QStringLiteral("C:\\Kelvaro\\carried.dll"), never));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorSharingViolation);
  const std::vector<WorkstationAction> actions = plan.TakeActions();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, Kind::FileInUse);
  // The refusal is listed as a FileInUse action that changes nothing.
  EXPECT_FALSE(actions[0].changes());
  EXPECT_FALSE(made);
}

// Each value's data before is what is set, or what the plan set before.
TEST_F(WorkstationPlanTest, RegistryValuesArePlannedFromTheirDataBefore) {
  // The value starts out as another path, so the first case has something different to replace.
  WriteRegistryString(kHkeyCurrentUser, kKey, QStringLiteral("Filename"), QStringLiteral("C:\\Ancien\\WKTorvida2.dll"));
  const QString now = kFolder + QStringLiteral("WKTorvida2.dll");
  const struct {
    const char* what;
    QString name, data;
    // A null QString equals an empty one under ==, so isNull is compared on its own before the
    // values.
    QString before;  // null: not set
    bool changes;
  } cases[] = {
      {"another path", QStringLiteral("Filename"), now, QStringLiteral("C:\\Ancien\\WKTorvida2.dll"), true},
      {"the path planned", QStringLiteral("Filename"), now, now, false},
      {"a value not set", QStringLiteral("Autre"), now, QString(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(plan.SetRegistryValue(kHkeyCurrentUser, kKey, c.name, c.data, never));
    const std::vector<WorkstationAction> actions = plan.TakeActions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].before.isNull(), c.before.isNull());
    EXPECT_EQ(actions[0].before, c.before);
    EXPECT_EQ(actions[0].after, c.data);
    EXPECT_EQ(actions[0].changes(), c.changes);
  }
  // Only planned: the registry value is still the one written at the start.
  EXPECT_EQ(ReadRegistryString(kHkeyCurrentUser, kKey, QStringLiteral("Filename")),
            QStringLiteral("C:\\Ancien\\WKTorvida2.dll"));
  EXPECT_FALSE(made);
}

TEST_F(WorkstationPlanTest, APrintListIsInspectedNeverStored) {
  bool stored = false;
  // Only the inspection is run: its result comes back as the would-be outcome, and stored must
  // stay false.
  const PrintListStore would = plan.StorePrintList(
      QStringLiteral("Alpha"), QStringLiteral("adresses"), [] { return PrintListStore{false, QString(), true, QString()}; },
      [&] {
        stored = true;
        return PrintListStore{};
      });
  EXPECT_FALSE(stored);
  EXPECT_TRUE(would.sameText);
  const std::vector<WorkstationAction> actions = plan.TakeActions();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, Kind::UpdateList);
  // The inspection found the same text, so the action is an update that changes nothing.
  EXPECT_FALSE(actions[0].changes()) << "the stored text is the carried one";
}

// A list a routine stores twice (a company named twice, a list carried
// twice) is stored by the time of the second store, whatever the database
// holds now: the plan says what the run's second store finds.
TEST_F(WorkstationPlanTest, AListPlannedTwiceIsAddedOnceThenUpdated) {
  // The stores run in order against one plan: "alpha" after "Alpha" is an update, so companies are
  // matched without regard to case, while "Beta" starts a new add.
  const struct {
    const char* what;
    QString company, text;
    Kind kind;
    bool changes;
  } stores[] = {
      {"not stored yet", QStringLiteral("Alpha"), QStringLiteral("v1"), Kind::AddList, true},
      {"the same text again", QStringLiteral("alpha"), QStringLiteral("v1"), Kind::UpdateList, false},
      {"another text", QStringLiteral("Alpha"), QStringLiteral("v2"), Kind::UpdateList, true},
      {"another company's database", QStringLiteral("Beta"), QStringLiteral("v2"), Kind::AddList, true},
  };
  for (const auto& store : stores) {
    SCOPED_TRACE(store.what);
    // The database holds no list: every inspection finds it to add.
    const auto inspect = [&] { return PrintListStore{true, QStringLiteral("Adresses"), false, store.text}; };
    plan.StorePrintList(store.company, QStringLiteral("adresses"), inspect, [] { return PrintListStore{}; });
    const std::vector<WorkstationAction> actions = plan.TakeActions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, store.kind);
    EXPECT_EQ(actions[0].changes(), store.changes);
  }
}

}  // namespace
