// kelvaro-inspect journal: what an interrupted update left is shown with
// every control character escaped (the journal is a file its user can
// write), and "journal forget" is the way out once a person has looked: it
// asks first (or takes --yes), and the next update then goes on.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "engine/change_journal.h"
#include "fixtures/temp_prefix.h"

#if defined(KELVARO_INSPECT)

namespace {

using kelvaro::JournalRecord;

struct ToolRun {
  int exitCode = -1;
  QString out;
};

ToolRun Inspect(const QStringList& args, const QByteArray& input = QByteArray()) {
  QProcess tool;
  tool.start(QStringLiteral(KELVARO_INSPECT), args);
  tool.write(input);
  tool.closeWriteChannel();
  EXPECT_TRUE(tool.waitForFinished(60000));
  return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput())};
}

// A journal that cannot be undone (it names a file outside every
// installation folder, with a terminal escape in its name).
std::string UndoableJournal() {
  JournalRecord begin;
  begin.kind = JournalRecord::Begin;
  JournalRecord created;
  created.kind = JournalRecord::Create;
  created.path = QStringLiteral("C:\\Autre\\\x1b[2Jnom.dll");
  return kelvaro::JournalHeader() + kelvaro::JournalLine(begin) + kelvaro::JournalLine(created);
}

TEST(InspectJournal, ShowsControlCharactersEscaped) {
  fixtures::TempPrefix prefix;
  prefix.writeFile("C:\\ProgramData\\Kelvaro\\journal.txt", UndoableJournal());
  const ToolRun shown = Inspect({QStringLiteral("journal")});
  EXPECT_FALSE(shown.out.contains(QChar(0x1b))) << shown.out.toStdString();
  EXPECT_TRUE(shown.out.contains(QStringLiteral("C:\\Autre\\\\x1b[2Jnom.dll"))) << shown.out.toStdString();
}

TEST(InspectJournal, ForgetAsksThenLetsTheNextUpdateGoOn) {
  fixtures::TempPrefix prefix;
  prefix.writeFile("C:\\ProgramData\\Kelvaro\\journal.txt", UndoableJournal());
  const std::string journal = prefix.hostPath("C:\\ProgramData\\Kelvaro\\journal.txt");
  EXPECT_EQ(Inspect({QStringLiteral("journal"), QStringLiteral("restore")}).exitCode, 1) << "it cannot be undone";
  EXPECT_TRUE(std::filesystem::exists(journal));

  const ToolRun declined = Inspect({QStringLiteral("journal"), QStringLiteral("forget")}, "non\n");
  EXPECT_EQ(declined.exitCode, 1);
  EXPECT_TRUE(std::filesystem::exists(journal));

  const ToolRun confirmed = Inspect({QStringLiteral("journal"), QStringLiteral("forget")}, "oui\n");
  EXPECT_EQ(confirmed.exitCode, 0) << confirmed.out.toStdString();
  EXPECT_FALSE(std::filesystem::exists(journal));

  prefix.writeFile("C:\\ProgramData\\Kelvaro\\journal.txt", UndoableJournal());
  EXPECT_EQ(Inspect({QStringLiteral("journal"), QStringLiteral("forget"), QStringLiteral("--yes")}).exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(Inspect({QStringLiteral("journal"), QStringLiteral("restore")}).exitCode, 0) << "nothing is left to undo";
}

}  // namespace

#endif
