// kelvaro-update-batch end to end: a real packed update executable made by
// kelvaro-pack, a fixture prefix, the tool run as its own process; the whole
// report, the boxes on standard error and the exit code are compared.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "fixtures/packed_update.h"
#include "fixtures/test_user.h"
#include "engine/workstation_unit.h"
#include "platform/system.h"

#if defined(KELVARO_UPDATE_BATCH) && defined(KELVARO_PACK)

namespace {

// The installed library's Windows path, shared with the fixture. Tests compare read(kInstalled)
// with a fixture file to tell whether the run replaced the library or left it alone.
const std::string& kInstalled = fixtures::kTorvidaLibrary;
using fixtures::BatchRun;

// The tests use the inherited carry, pack, run, readOutcome, outcomePath, prefix and work. Each
// test carries files, packs them into an update executable, runs the tool against the fixture
// prefix and checks its output, exit code and JSON outcome.
class UpdateBatchTest : public fixtures::PackedUpdateTest {
 protected:
  void carryTorvidaUpdate() { PackedUpdateTest::carryTorvidaUpdate("torvida_1_2_3_10.dll"); }

  // The lock's name: the file name with every letter after the first in
  // lower case.
  std::u16string lockName() const {
    // Built one character at a time, so the first character keeps its case and each later one is
    // lowered. For example, "UpdateTorvida.exe" becomes "Updatetorvida.exe".
    std::u16string name;
    // The cast to unsigned char keeps std::tolower defined for bytes above 127. Each byte is
    // widened to one char16_t as it is, not decoded.
    for (char c : updateName()) name += char16_t(name.empty() ? c : std::tolower(static_cast<unsigned char>(c)));
    return name;
  }

  // The report with the date and the temporary file numbers made constant.
  static QString Normalised(QString report) {
    // Matches two digits, a dot, two digits, a dot, four digits, a space and a colon-separated
    // time. The header line can then be compared as fixed text whatever the clock said.
    report.replace(QRegularExpression(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d")), QStringLiteral("<date>"));
    // Temporary names carry a number that changes per run. Update17.tmp, for example, becomes
    // Update<n>.tmp, the form CopyLines writes.
    report.replace(QRegularExpression(QStringLiteral("Update\\d+\\.tmp")), QStringLiteral("Update<n>.tmp"));
    return report;
  }

  // Reads the file through the prefix by its Windows path, so the check sees what the tool wrote
  // there.
  std::string read(const std::string& windowsPath) const { return prefix.readFile(windowsPath); }
};

// The lines standard output showed, as the JSON document lists them.
QJsonArray OutputLines(const QString& out) {
  // Output that ends in a line feed splits into one empty string more than it has lines. For
  // example, "a\nb\n" gives "a", "b" and "".
  QStringList lines = out.split(QLatin1Char('\n'));
  // For empty output the split gives one empty string, and removing it leaves an empty array.
  lines.removeLast();  // after the last line feed
  return QJsonArray::fromStringList(lines);
}

// The two lines the report writes for each copied file, then a blank line. The temporary name is
// already in its normalised form, so this is compared after Normalised.
QString CopyLines(const QString& tempFolder, const QString& target) {
  return QStringLiteral("Copie de ") + tempFolder + QStringLiteral("Update<n>.tmp\nvers ") + target + QStringLiteral("\n\n");
}

// Reads the file's bytes on the host unchanged. A file that cannot be opened gives an empty
// string, because the stream iterator is at its end at once.
std::string HostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

QString TempFolder() {
  // The fixture's TEMP: C:\users\<unix user>\Temp\.
  const passwd* user = getpwuid(getuid());
  return QStringLiteral("C:\\users\\") + QString::fromLocal8Bit(user ? user->pw_name : "user") + QStringLiteral("\\Temp\\");
}

TEST_F(UpdateBatchTest, UpdatesTorvidaAndReportsEveryStep) {
  carryTorvidaUpdate();
  installTorvida("torvida_1_2_3_9.dll");
  const BatchRun result = run(pack(), {QStringLiteral("--json"), outcomePath()});

  const QString folder = QStringLiteral("C:\\WKelvaro\\Torvida\\Programs\\");
  QString expected = QStringLiteral("Mise à jour : Mise à jour Torvida  <date>\n\n");
  // The order here is the order the report lists its copies. A different order would fail the
  // whole-report comparison.
  for (const char* name : {"WKTorvida2.dll", "IBANKernel.dll", "Torvida.chm", "ssleay32.dll", "libeay32.dll"}) {
    expected += CopyLines(TempFolder(), folder + QString::fromLatin1(name));
  }
  expected += QStringLiteral("\nLa mise à jour est terminée avec succès.\n");
  EXPECT_EQ(Normalised(result.out), expected);
  EXPECT_EQ(result.err, QString());
  EXPECT_EQ(result.exitCode, 0);
  const QJsonObject json = readOutcome();
  EXPECT_EQ(json[QStringLiteral("outcome")], QStringLiteral("ok"));
  EXPECT_EQ(json[QStringLiteral("exitCode")], 0);
  // The JSON report is compared with the raw standard output lines, date and temporary numbers
  // included, so both must come from the same run.
  EXPECT_EQ(json[QStringLiteral("report")], OutputLines(result.out));
  EXPECT_EQ(json[QStringLiteral("messages")], QJsonArray());
  EXPECT_EQ(json[QStringLiteral("companies")], QJsonArray()) << "this update carries no print list";
  EXPECT_EQ(read(kInstalled), fixture("torvida_1_2_3_10.dll"));
  EXPECT_EQ(read("C:\\WKelvaro\\Torvida\\Programs\\libeay32.dll"), "carried libeay32.dll");
  // Every temporary file of the run is gone.
  EXPECT_TRUE(QDir(QString::fromStdString(prefix.hostPath(TempFolder().toStdString())))
                  .entryList({QStringLiteral("Update*.tmp")}, QDir::Files)
                  .isEmpty());
}

TEST_F(UpdateBatchTest, QuestionsGetTheGivenAnswer) {
  carryTorvidaUpdate();
  installTorvida("torvida_1_2_3_10.dll");
  const std::string update = pack();
  const QString question = QStringLiteral(
      "confirmation: Le fichier WKTorvida2.dll présent sur votre système est à jour.\nVoulez-vous tout de même "
      "continuer la mise à jour ?\n");

  // Without --answer the question is declined. Exit code 2 and the "declined" outcome follow, and
  // nothing is replaced.
  const BatchRun declined = run(update, {QStringLiteral("--json"), outcomePath()});
  EXPECT_EQ(declined.exitCode, 2);
  EXPECT_EQ(declined.err, question);
  const QJsonObject json = readOutcome();
  EXPECT_EQ(json[QStringLiteral("outcome")], QStringLiteral("declined"));
  // The JSON text drops the 14 characters of "confirmation: " and the trailing line feed that
  // standard error shows around the question.
  EXPECT_EQ(json[QStringLiteral("messages")],
            QJsonArray({QJsonObject{{QStringLiteral("kind"), QStringLiteral("confirmation")},
                                    {QStringLiteral("text"), question.mid(14).chopped(1)}}}));
  EXPECT_EQ(Normalised(declined.out),
            QStringLiteral("Mise à jour : Mise à jour Torvida  <date>\n\n"
                           "Le fichier C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll\n"
                           "est à jour : il n'est pas remplacé.\n\n"
                           "\nLa mise à jour n'a pas été effectuée.\n"));

  // With --answer yes the same question is still printed on standard error, but the run goes on
  // and ends with exit code 0.
  const BatchRun accepted = run(update, {QStringLiteral("--answer"), QStringLiteral("yes")});
  EXPECT_EQ(accepted.exitCode, 0);
  EXPECT_EQ(accepted.err, question);
  EXPECT_TRUE(accepted.out.endsWith(QStringLiteral("La mise à jour est terminée avec succès.\n")));
}

TEST_F(UpdateBatchTest, AnErrorReachesTheHandler) {
  // Only the product list and the title are carried, no library. The run fails with exit code 1 on
  // the missing WKTorvida2.dll. The carried title "Titre" appears in the report's first line.
  carry("Updates.txt", "Torvida\r\n");
  carry("AppInfo1.txt", "Titre\r\n");
  installTorvida("torvida_1_2_3_9.dll");
  const BatchRun result = run(pack());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, QStringLiteral("error: Cannot find WKTorvida2.dll\n"));
  EXPECT_EQ(Normalised(result.out), QStringLiteral("Mise à jour : Titre  <date>\n\n"
                                                   "Cannot find WKTorvida2.dll\n\nLa mise à jour a échouée !\n"));
}

TEST_F(UpdateBatchTest, ALockedLibraryFails) {
  carryTorvidaUpdate();
  installTorvida("torvida_1_2_3_9.dll");
  const std::string update = pack();
  QProcess holder;
  // The shell opens the library on descriptor 3 and prints "ready". Exec then turns it into sleep,
  // which keeps that descriptor open. The first "sh" fills $0, so the path arrives as $1.
  holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 3<\"$1\"; echo ready; exec sleep 60"),
                                      QStringLiteral("sh"), QString::fromStdString(prefix.hostPath(kInstalled))});
  // Waiting for "ready" makes sure the file is held before the update starts. Without it the run
  // could finish before the lock exists.
  ASSERT_TRUE(holder.waitForReadyRead(10000));
  const BatchRun result = run(update);
  // The holder is killed only after the run, so the file stays held for the whole update.
  holder.kill();
  holder.waitForFinished();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, QString()) << "no box for a locked file";
  EXPECT_TRUE(result.out.endsWith(QStringLiteral("\nLa mise à jour a échouée !\n")));
  // A failed replacement leaves the old library in place.
  EXPECT_EQ(read(kInstalled), fixture("torvida_1_2_3_9.dll"));
}

TEST_F(UpdateBatchTest, NothingToUpdate) {
  carry("AppInfo1.txt", "Titre\r\n");
  const std::string withoutList = pack();
  // Without Updates.txt the tool exits with 4 and writes no report at all, not even the header.
  BatchRun result = run(withoutList);
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.out, QString());

  // The name is listed, but no routine handles it. The exit code is still 4, and only the header
  // is written.
  carry("Updates.txt", "PDFDLL\r\n");  // a product without a routine
  result = run(pack());
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(Normalised(result.out), QStringLiteral("Mise à jour : Titre  <date>\n\n"));
}

// A copy running in this prefix (its lock held here) keeps a second one out
// of this prefix only: the same update runs in another prefix meanwhile.
TEST_F(UpdateBatchTest, ASecondCopyInThePrefixDoesNothingAnotherPrefixRuns) {
  carryTorvidaUpdate();
  installTorvida("torvida_1_2_3_9.dll");
  const std::string update = pack();
  // A second prefix with its own old library, used to show that the lock does not reach across
  // prefixes.
  fixtures::TempPrefix other(fixtures::TempPrefix::Use::AsOther);
  fixtures::InstallTorvida(other, "torvida_1_2_3_9.dll");
  // Holding this update's lock in the test process makes the tool in this prefix find another copy
  // running.
  const auto lock = platform::CreateInstanceLock(lockName());
  ASSERT_TRUE(lock);

  QProcess elsewhere;
  // The other run is started before the run here and collected after it, so the two overlap in
  // time.
  fixtures::StartBatch(&elsewhere, update, {}, other.root());
  const BatchRun result = run(update);
  const BatchRun otherResult = fixtures::FinishBatch(&elsewhere);
  // Exit code 6 means the run stopped because of another copy. No report is written, and the
  // holder's process id is named on standard error.
  EXPECT_EQ(result.exitCode, 6);
  EXPECT_EQ(result.out, QString());
  // The holder is this test's process.
  EXPECT_TRUE(result.err.startsWith(QStringLiteral("kelvaro-update-batch: another copy of ") +
                                    QString::fromStdU16String(lockName()) + QStringLiteral(" is running (process ") +
                                    QString::number(QCoreApplication::applicationPid()) + QStringLiteral(": ")))
      << result.err.toStdString();
  EXPECT_TRUE(read(kInstalled) == fixture("torvida_1_2_3_9.dll")) << "this prefix's library is left alone";
  EXPECT_EQ(otherResult.exitCode, 0) << otherResult.err.toStdString();
  EXPECT_TRUE(otherResult.out.endsWith(QStringLiteral("La mise à jour est terminée avec succès.\n")));
  EXPECT_TRUE(other.readFile(kInstalled) == fixture("torvida_1_2_3_10.dll")) << "the other prefix's is replaced";
}

// Another program working on the installation's journal (here this test,
// holding its lock) keeps every run out, planned, updating or taking back:
// busy, named, nothing changed.
TEST_F(UpdateBatchTest, AnotherProgramOnTheJournalMakesEveryRunBusy) {
  carryTorvidaUpdate();
  installTorvida("torvida_1_2_3_9.dll");
  const std::string update = pack();
  // alreadyExists() being false shows that this test is the first holder, so the process id in the
  // expected message is this test's own.
  const auto lock = platform::CreateInstanceLock(kelvaro::kJournalLockName);
  ASSERT_TRUE(lock && !lock->alreadyExists());
  // The busy message goes to standard output and names the process that holds the journal lock.
  const QString named = QStringLiteral("Le journal des modifications de cette installation est en cours "
                                       "d'utilisation par un autre programme. (processus %1 : ")
                            .arg(QCoreApplication::applicationPid());
  const struct {
    const char* what;
    QStringList args;
  } cases[] = {
      {"update", {}},
      {"plan", {QStringLiteral("--dry-run")}},
      {"rollback", {QStringLiteral("--rollback")}},
      {"planned rollback", {QStringLiteral("--rollback"), QStringLiteral("--dry-run")}},
  };
  for (const auto& c : cases) {
    const bool rollback = c.args.contains(QStringLiteral("--rollback"));
    // Rollback cases get an empty update path, since undoing needs no update file. Every case
    // appends --json so that its outcome can be checked.
    const BatchRun result = run(rollback ? std::string() : update, c.args + QStringList{QStringLiteral("--json"), outcomePath()});
    // Busy is exit code 6 in every mode, the dry runs included.
    EXPECT_EQ(result.exitCode, 6) << c.what << "\n" << result.out.toStdString() << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(named)) << c.what << "\n" << result.out.toStdString();
    EXPECT_EQ(readOutcome()[QStringLiteral("outcome")].toString(), QStringLiteral("busy")) << c.what;
  }
  EXPECT_TRUE(read(kInstalled) == fixture("torvida_1_2_3_9.dll"));
}

// Run as root on a workstation user's prefix, the update would leave files
// that user can no longer write: it refuses before touching anything.
TEST_F(UpdateBatchTest, APrefixOfAnotherUserIsRefused) {
  fixtures::TestUser owner;
  // Handing files to another user needs a test account. Without one the test is skipped, not
  // failed.
  if (!owner.available()) GTEST_SKIP() << owner.whyNot();
  carryTorvidaUpdate();
  installTorvida("torvida_1_2_3_9.dll");
  const std::string update = pack();
  // From here the prefix tree belongs to owner, not to the user running the tool.
  ASSERT_TRUE(owner.giveTree(prefix.root()));
  // Kept to show afterwards that the registry file was not rewritten either.
  const std::string userReg = HostFile(prefix.root() + "/user.reg");
  const BatchRun result = run(update);
  // Exit code 5 for a prefix that belongs to someone else. The message goes to standard error, and
  // the report stays empty.
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.err, QStringLiteral("kelvaro-update-batch: Le préfixe %1 appartient à l'utilisateur %2 : lancez ce programme sous son "
                                       "compte. Rien n'a été modifié.\n")
                            .arg(QString::fromStdString(prefix.root()), QString::fromStdString(owner.name())));
  EXPECT_EQ(result.out, QString());
  EXPECT_EQ(read(kInstalled), fixture("torvida_1_2_3_9.dll"));
  EXPECT_EQ(HostFile(prefix.root() + "/user.reg"), userReg);
}

// The journal an interrupted run of another user left is that user's
// installation too: undoing it would leave files the user cannot write.
TEST_F(UpdateBatchTest, AJournalOfAnotherUserIsRefusedLikeTheirPrefix) {
  fixtures::TestUser owner;
  if (!owner.available()) GTEST_SKIP() << owner.whyNot();
  carryTorvidaUpdate();
  installTorvida("torvida_1_2_3_9.dll");
  const std::string update = pack();
  const std::string journal = prefix.hostPath("C:\\ProgramData\\Kelvaro\\journal.txt");
  // A journal header alone, as an interrupted run might leave it. Its folder is then handed to
  // owner.
  prefix.writeFile("C:\\ProgramData\\Kelvaro\\journal.txt", "KELVARO-JOURNAL 1\n");
  ASSERT_TRUE(owner.giveTree(std::filesystem::path(journal).parent_path().string()));
  const BatchRun result = run(update);
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.err, QStringLiteral("kelvaro-update-batch: Le journal des modifications "
                                       "C:\\ProgramData\\Kelvaro\\journal.txt appartient à l'utilisateur %1 : "
                                       "lancez ce programme sous son compte. Rien n'a été modifié.\n")
                            .arg(QString::fromStdString(owner.name())));
  EXPECT_EQ(read(kInstalled), fixture("torvida_1_2_3_9.dll"));
  // The journal must be left exactly as written, not undone or rewritten.
  EXPECT_EQ(HostFile(journal), "KELVARO-JOURNAL 1\n");
}

TEST_F(UpdateBatchTest, BadArguments) {
  // Exit code 64 in each case: no update path, an update file that does not exist, an unknown
  // --answer value, and --json without a path.
  EXPECT_EQ(run("", {}).exitCode, 64);
  EXPECT_EQ(run(work + "/absent").exitCode, 64);
  carry("Updates.txt", "Torvida\r\n");
  EXPECT_EQ(run(pack(), {QStringLiteral("--answer"), QStringLiteral("peut-être")}).exitCode, 64);
  EXPECT_EQ(run(pack(), {QStringLiteral("--json")}).exitCode, 64);
}

TEST_F(UpdateBatchTest, WhatCannotBeUpdatedIsRefusedWithItsReason) {
  // Files that are not updates must not pass for a workstation with nothing
  // to do, nor a prefix that is not there for a failed update.
  carryTorvidaUpdate();
  installTorvida("torvida_1_2_3_9.dll");
  const std::string update = pack();
  const std::string text = work + "/notes.txt";
  // A plain text file, which the tool must reject for carrying no files, not treat as having
  // nothing to do.
  std::ofstream(text) << "not an update\n";
  const std::string missingPrefix = work + "/no-such-prefix";
  const struct {
    const char* what;
    std::string update;
    std::string prefix;
    QString message;
  } cases[] = {
      {"a text file", text, prefix.root(), QString::fromStdString(text) + " is not an update: it carries no files"},
      {"a program carrying nothing", KELVARO_UPDATE_BATCH, prefix.root(),
       QStringLiteral(KELVARO_UPDATE_BATCH " is not an update: it carries no files")},
      {"a prefix that does not exist", update, missingPrefix,
       QStringLiteral("this workstation has no drive C: the Wine prefix %1 does not exist or is not a prefix")
           .arg(QString::fromStdString(missingPrefix))},
  };
  for (const auto& c : cases) {
    // The tool finds its prefix through WINEPREFIX. It is set per case and restored before the
    // checks, so later cases and reads use the fixture prefix again.
    setenv("WINEPREFIX", c.prefix.c_str(), 1);
    const BatchRun result = run(c.update, {QStringLiteral("--json"), outcomePath()});
    setenv("WINEPREFIX", prefix.root().c_str(), 1);
    EXPECT_EQ(result.exitCode, 64) << c.what;
    EXPECT_EQ(result.out, QString()) << c.what;
    EXPECT_EQ(result.err, QStringLiteral("kelvaro-update-batch: ") + c.message + QLatin1Char('\n')) << c.what;
    const QJsonObject json = readOutcome();
    EXPECT_EQ(json[QStringLiteral("outcome")], QStringLiteral("not-run")) << c.what;
    // The same text as on standard error, without the program name prefix and the line feed.
    EXPECT_EQ(json[QStringLiteral("messages")][0][QStringLiteral("text")], c.message) << c.what;
  }
  // Checking a prefix that does not exist must not create it.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(missingPrefix))) << "no prefix is made where none was";
  EXPECT_EQ(read(kInstalled), fixture("torvida_1_2_3_9.dll"));
}

TEST_F(UpdateBatchTest, AJsonDocumentThatCannotBeWrittenLeavesTheOutcome) {
  carry("AppInfo1.txt", "Titre\r\n");
  const QString unwritable = QString::fromStdString(work + "/no-such-folder/outcome.json");
  // The folder does not exist, so the outcome document cannot be written.
  const BatchRun result = run(pack(), {QStringLiteral("--json"), unwritable});
  // The exit code is still 4, the one for nothing to update, so failing to write the document does
  // not change the run's outcome.
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_TRUE(result.err.startsWith(QStringLiteral("kelvaro-update-batch: cannot write ") + unwritable))
      << result.err.toStdString();
}

TEST_F(UpdateBatchTest, ProgressLineOnATerminalOnly) {
  // Two companies whose databases the registry does not name: both are
  // worked on (and reported as not reached) without any server.
  carryTorvidaUpdate();
  carry("PrintLists.txt", "Adresses.lst\r\n");
  carry("Adresses.lst", "DES:F:Liste des adresses\r\n");
  installTorvida("torvida_1_2_3_9.dll");
  // Two companies, Alpha and Bêta, for the status lines checked below.
  prefix.writeFile("C:\\Kelvaro\\multiste.txt", "Alpha\r\nB\xeata\r\n");
  const std::string update = pack();

  const BatchRun piped = run(update);
  // Exit code 3 goes with the companies not being reached. Piped output must carry the report
  // only.
  EXPECT_EQ(piped.exitCode, 3);
  EXPECT_EQ(piped.err, QString()) << "no status line into a pipe";
  installTorvida("torvida_1_2_3_9.dll");  // the same run again

  // script(1) gives the run a terminal; standard output and error both go
  // to it, line feeds as CR LF.
  QProcess terminal;
  // The options quiet the header and return the command's exit code. The command runs through a
  // shell, so the update path is quoted, and the typescript goes to /dev/null.
  terminal.start(QStringLiteral("script"), {QStringLiteral("-qec"),
                                            QStringLiteral(KELVARO_UPDATE_BATCH " '") +
                                                QString::fromStdString(update) + QLatin1Char('\''),
                                            QStringLiteral("/dev/null")});
  ASSERT_TRUE(terminal.waitForFinished(60000));
  EXPECT_EQ(terminal.exitCode(), 3);
  QString shown = QString::fromUtf8(terminal.readAllStandardOutput());
  // Only CR LF pairs are turned into line feeds. The lone carriage returns of the status lines
  // stay, so they can be found below.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  for (const QString& status : {QStringLiteral("Société 1/2 : Alpha"), QStringLiteral("Société 2/2 : Bêta")}) {
    // Each status is drawn, then overwritten with as many spaces as it has characters, then the
    // cursor returns. "Société 1/2 : Alpha" is 19 characters and is followed by 19 spaces.
    EXPECT_TRUE(shown.contains(status + QStringLiteral("\r") + QString(status.size(), QLatin1Char(' ')) +
                               QStringLiteral("\r")))
        << "drawn, then cleared: " << status.toStdString();
    // With the status lines removed, what remains must equal the piped report.
    shown.remove(status + QStringLiteral("\r") + QString(status.size(), QLatin1Char(' ')) + QStringLiteral("\r"));
  }
  EXPECT_EQ(Normalised(shown), Normalised(piped.out)) << "the report is whole between status lines";
}

}  // namespace

#endif
