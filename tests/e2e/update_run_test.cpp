// The address manager's update end to end, print lists included: the whole
// report of each run, the exit code and what landed in the databases.
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <fstream>

#include "e2e_fixture.h"
#include "platform/prefix/data_resources.h"

#if defined(KELVARO_UPDATE_BATCH) && defined(KELVARO_PACK)

namespace {

using e2e::Added;
using e2e::BatchRun;
using e2e::Company;
using e2e::Copies;
using e2e::Failure;
using e2e::kAllFiles;
using e2e::kFailed;
using e2e::kSuccess;
using e2e::kTitle;
using e2e::kWarnings;
using e2e::Updated;

// Expected report lines for a company where both lists are new. Each addition is reported by the
// list's title, and the order must match the order in which the run installs the lists.
const QStringList kAddedBoth{Added(QStringLiteral("Liste des adresses")), Added(QStringLiteral("Étiquettes"))};
// Updates are reported by the list's key ("adresses"), not by its title as additions are. The
// report of a second run therefore differs from the first even though the same lists are
// installed.
const QStringList kUpdatedBoth{Updated(QStringLiteral("adresses")), Updated(QStringLiteral("etiquettes"))};
// StoredLists renders each stored list as key=title. Every company that gets both lists must
// compare equal to this exact pair, in this order.
const QStringList kStoredBoth{QStringLiteral("adresses=Liste des adresses"), QStringLiteral("etiquettes=Étiquettes")};

// One company of the JSON document: the keys of the lists added and updated,
// and the failures.
const QStringList kBothKeys{QStringLiteral("adresses"), QStringLiteral("etiquettes")};
// Builds the expected JSON object for one company. A category with nothing in it is an empty
// array, not a missing key, so the whole object compares equal only when the run writes all four
// keys.
QJsonObject CompanyJson(const QString& name, const QStringList& added, const QStringList& updated,
                        const QStringList& failures) {
  return {{QStringLiteral("company"), name},
          {QStringLiteral("added"), QJsonArray::fromStringList(added)},
          {QStringLiteral("updated"), QJsonArray::fromStringList(updated)},
          {QStringLiteral("failures"), QJsonArray::fromStringList(failures)}};
}

// Adds nothing to e2e::UpdateRunTest. It only groups these cases under one fixture name.
class TorvidaUpdateTest : public e2e::UpdateRunTest {};

// Three runs of one packed update, in sequence. The first adds both lists. The second finds the
// same library installed and updates once the question is answered yes. The third gets no answer,
// is declined with exit code 2, and installs nothing.
TEST_F(TorvidaUpdateTest, FirstRunAddsSecondRunUpdatesSameVersionDeclined) {
  // Two named companies and, from the empty line, the default one.
  carryTorvidaUpdate();
  // The installed library differs from the carried one, so the first run replaces it without
  // asking.
  installTorvida("torvida_1_2_3_9.dll");
  auto& alpha = companyDatabase(QStringLiteral("Alpha"));
  auto& beta = companyDatabase(QStringLiteral("Beta"));
  // The database registered as "Paths" belongs to the default company. The report names it
  // "Default".
  auto& byDefault = companyDatabase(QStringLiteral("Paths"));
  // The names are separated by CR LF. The empty third line stands for the default company, which
  // is processed after the two named ones.
  companies("Alpha\r\nBeta\r\n\r\n");
  // The update is packed once and reused, so all three runs carry identical bytes.
  const std::string update = pack();

  const BatchRun first = run(update);
  EXPECT_EQ(first.out, kTitle + Copies(kAllFiles) + Company(QStringLiteral("Alpha"), kAddedBoth) +
                           Company(QStringLiteral("Beta"), kAddedBoth) + Company(QStringLiteral("Default"), kAddedBoth) +
                           kSuccess);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.err, QString());
  for (const auto* db : {&alpha, &beta, &byDefault}) EXPECT_EQ(StoredLists(*db), kStoredBoth);

  // The installed library is now the carried one: the question comes back.
  const BatchRun second =
      run(update, {QStringLiteral("--answer"), QStringLiteral("yes"), QStringLiteral("--json"), outcomePath()});
  // After --answer yes, each company reports both lists as updated. --json also writes the outcome
  // document that is read back below.
  EXPECT_EQ(second.out, kTitle + Copies(kAllFiles) + Company(QStringLiteral("Alpha"), kUpdatedBoth) +
                            Company(QStringLiteral("Beta"), kUpdatedBoth) +
                            Company(QStringLiteral("Default"), kUpdatedBoth) + kSuccess);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(StoredLists(alpha), kStoredBoth) << "titles stay as first inserted";
  // In the document, the second run puts both keys under "updated" and leaves "added" and
  // "failures" empty for every company.
  EXPECT_EQ(readOutcome()[QStringLiteral("companies")],
            QJsonArray({CompanyJson(QStringLiteral("Alpha"), {}, kBothKeys, {}),
                        CompanyJson(QStringLiteral("Beta"), {}, kBothKeys, {}),
                        CompanyJson(QStringLiteral("Default"), {}, kBothKeys, {})}));

  // Emptying Beta's lists first lets the next assertion tell a declined run apart from an update:
  // any list installed by the third run would reappear here.
  beta.exec({QStringLiteral("DELETE FROM PRT_Params")});
  // No --answer is given this time, so the same-version question is not accepted.
  const BatchRun declined = run(update);
  // The declined report has no copy lines and no company lines: only the title, the up-to-date
  // notice for the library and the closing line.
  EXPECT_EQ(declined.out, kTitle +
                              QStringLiteral("Le fichier C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll\n"
                                             "est à jour : il n'est pas remplacé.\n\n") +
                              QStringLiteral("\nLa mise à jour n'a pas été effectuée.\n"));
  EXPECT_EQ(declined.exitCode, 2);
  EXPECT_TRUE(StoredLists(beta).isEmpty()) << "a declined update installs no list";
}

// Three unusable companies are mixed with two usable ones. Each failure is reported in the order
// of the list, and the companies after a failure are still installed. The run ends with kWarnings
// and exit code 3.
TEST_F(TorvidaUpdateTest, CompaniesThatCannotBeUsedAreReportedAndTheOthersInstalled) {
  // Unreachable: a database file that does not exist; Other: a database of
  // another product (refused identity); Nowhere: nothing in the registry.
  carryTorvidaUpdate();
  installTorvida("torvida_1_2_3_9.dll");
  auto& alpha = companyDatabase(QStringLiteral("Alpha"));
  auto& other = companyDatabase(QStringLiteral("Other"));
  // Rewrites Other's control row so that the database identifies as another product. The run
  // refuses that identity.
  other.setControlRow(2, QStringLiteral("WKS_PRO"));
  // Unreachable is registered, but its path leads to a database file that does not exist.
  registerName(QStringLiteral("Unreachable"), QStringLiteral("127.0.0.1:C:\\Data\\absent.fdb"));
  auto& last = companyDatabase(QStringLiteral("Last"));
  // Unreachable comes first, so a failure at the very start must not stop the companies after it.
  // Nowhere is named here but never registered.
  companies("Unreachable\r\nAlpha\r\nOther\r\nNowhere\r\nLast\r\n");

  const BatchRun result = run(pack(), {QStringLiteral("--json"), outcomePath()});
  EXPECT_EQ(result.out, kTitle + Copies(kAllFiles) +
                            Company(QStringLiteral("Unreachable"), {Failure(QStringLiteral("Unreachable"))}) +
                            Company(QStringLiteral("Alpha"), kAddedBoth) +
                            Company(QStringLiteral("Other"), {Failure(QStringLiteral("Other"))}) +
                            Company(QStringLiteral("Nowhere"), {Failure(QStringLiteral("Nowhere"))}) +
                            Company(QStringLiteral("Last"), kAddedBoth) + kWarnings);
  // Exit code 3 goes with the kWarnings ending: some companies failed while others were installed.
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(StoredLists(alpha), kStoredBoth);
  EXPECT_EQ(StoredLists(last), kStoredBoth);
  // The refused database is left without any list.
  EXPECT_TRUE(StoredLists(other).isEmpty());

  const QJsonObject json = readOutcome();
  // The document repeats the run's ending as "warning" and its exit code.
  EXPECT_EQ(json[QStringLiteral("outcome")], QStringLiteral("warning"));
  EXPECT_EQ(json[QStringLiteral("exitCode")], 3);
  EXPECT_EQ(json[QStringLiteral("companies")],
            QJsonArray({CompanyJson(QStringLiteral("Unreachable"), {}, {}, {Failure(QStringLiteral("Unreachable"))}),
                        CompanyJson(QStringLiteral("Alpha"), kBothKeys, {}, {}),
                        CompanyJson(QStringLiteral("Other"), {}, {}, {Failure(QStringLiteral("Other"))}),
                        CompanyJson(QStringLiteral("Nowhere"), {}, {}, {Failure(QStringLiteral("Nowhere"))}),
                        CompanyJson(QStringLiteral("Last"), kBothKeys, {}, {})}));
}

// The list file is named in capitals, and PrintLists.txt also names a file that is not a list.
// Only the list is installed, under a lower-case key.
TEST_F(TorvidaUpdateTest, ListNamesInCapitals) {
  carryTorvidaUpdate();
  // Both default list files are removed, so the only list carried is the capitalised one.
  drop("Adresses.lst");
  drop("Etiquettes.lst");
  // PrintLists.txt names the files the run treats as print lists, one per CR LF line.
  carry("PrintLists.txt", "ADRESSES.LST\r\nNotice.TXT\r\n");
  carry("ADRESSES.LST", e2e::ListDefinition("Liste des adresses", "Adressliste", "Elenco indirizzi"));
  // Notice.TXT holds no list definition. The expected report below adds only the address list.
  carry("Notice.TXT", "DES:F:not a list\r\n");
  installTorvida("torvida_1_2_3_9.dll");
  auto& byDefault = companyDatabase(QStringLiteral("Paths"));

  const BatchRun result = run(pack());
  EXPECT_EQ(result.out, kTitle + Copies(kAllFiles) +
                            Company(QStringLiteral("Default"), {Added(QStringLiteral("Liste des adresses"))}) + kSuccess);
  EXPECT_EQ(StoredLists(byDefault), QStringList{QStringLiteral("adresses=Liste des adresses")});
}

// Each case rebuilds the carried update and the installation, then checks exit code 1, the exact
// report, the restored library and an empty default database.
TEST_F(TorvidaUpdateTest, FailuresBeforeTheListsInstallNone) {
  // An installed library in use, and a required companion the update lacks:
  // the run fails before any database is touched, and what it had changed
  // goes back.
  const QString undone =
      QStringLiteral("Les fichiers et le registre ont été remis dans l'état où ils étaient avant la mise à jour.\n");
  // One failure case. holdLibrary keeps the installed library open during the run. missing names a
  // file removed from the update before packing, or nullptr when none is removed.
  const struct {
    const char* what;
    bool holdLibrary;
    const char* missing;
    QString report;
  } cases[] = {
      // The copy's error, which the version comparison swallows, is named by
      // the run.
      {"library in use", true, nullptr,
       kTitle + Copies({QStringLiteral("WKTorvida2.dll")}) +
           QStringLiteral("Une erreur s'est produite lors de la mise à jour du C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll\n"
                          "Le processus ne peut pas accéder au fichier car ce fichier est utilisé par un autre processus.\n") +
           undone + kFailed},
      {"missing required companion", false, "ssleay32.dll",
       kTitle + Copies({QStringLiteral("WKTorvida2.dll"), QStringLiteral("IBANKernel.dll"), QStringLiteral("Torvida.chm")}) +
           QStringLiteral("Une erreur s'est produite lors de la mise à jour du ssleay32.dll\nCannot find ssleay32.dll\n") +
           undone + kFailed},
  };
  for (const auto& c : cases) {
    carryTorvidaUpdate();
    // The required companion is removed before pack(), so the packed update lacks it.
    if (c.missing) drop(c.missing);
    installTorvida("torvida_1_2_3_9.dll");
    auto& byDefault = companyDatabase(QStringLiteral("Paths"));
    const std::string update = pack();
    // Stays empty unless the case needs the library held open.
    std::unique_ptr<QProcess> holder;
    if (c.holdLibrary) {
      holder = std::make_unique<QProcess>();
      // The shell opens the library on descriptor 3, prints "ready", then execs sleep. The
      // descriptor stays open for up to 60 seconds. The second "sh" fills $0, so the host path
      // arrives as $1.
      holder->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 3<\"$1\"; echo ready; exec sleep 60"),
                                           QStringLiteral("sh"), QString::fromStdString(prefix.hostPath(e2e::kInstalled))});
      // Waits up to 10 seconds for "ready", so the file is already open when the run starts.
      ASSERT_TRUE(holder->waitForReadyRead(10000));
    }
    const BatchRun result = run(update);
    // Ends the holder right after the run, so the file is not held open into the next case.
    if (holder) {
      holder->kill();
      holder->waitForFinished();
    }
    EXPECT_EQ(result.exitCode, 1) << c.what;
    EXPECT_EQ(result.out, c.report) << c.what;
    // A byte-for-byte comparison with the fixture shows that the old library was put back after
    // the failure.
    EXPECT_TRUE(prefix.readFile(e2e::kInstalled) == fixture("torvida_1_2_3_9.dll")) << c.what << ": the old library is back";
    EXPECT_TRUE(StoredLists(byDefault).isEmpty()) << c.what;
  }
}

TEST_F(TorvidaUpdateTest, ABadListEndsTheInstallationAndKeepsWhatWasStored) {
  // The second list's French title does not fit its column: the first list
  // stays stored in the first company, nothing of the second is, and the
  // second company is not touched.
  carryTorvidaUpdate();
  // The title passed here is replaced by one too long for its column.
  carry("Etiquettes.lst", e2e::ListDefinition(std::string(91, 'x'), "Etiketten", "Etichette"));
  installTorvida("torvida_1_2_3_9.dll");
  auto& alpha = companyDatabase(QStringLiteral("Alpha"));
  auto& beta = companyDatabase(QStringLiteral("Beta"));
  companies("Alpha\r\nBeta\r\n");

  const BatchRun result = run(pack(), {QStringLiteral("--json"), outcomePath()});
  // Alpha gets only the first list before the error. The error line names no file, and Beta has no
  // line at all.
  EXPECT_EQ(result.out, kTitle + Copies(kAllFiles) +
                            Company(QStringLiteral("Alpha"), {Added(QStringLiteral("Liste des adresses"))}) +
                            QStringLiteral("Une erreur s'est produite lors de la mise à jour du \n"
                                           "Cannot import resource files\n") +
                            kFailed);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(StoredLists(alpha), QStringList{QStringLiteral("adresses=Liste des adresses")});
  EXPECT_TRUE(StoredLists(beta).isEmpty());
  // The document names the company the error ended, with the error itself.
  const QJsonArray companies = readOutcome()[QStringLiteral("companies")].toArray();
  // The document holds one entry, for Alpha only: Beta was never reached.
  ASSERT_EQ(companies.size(), 1);
  EXPECT_EQ(companies[0][QStringLiteral("added")], QJsonArray{QStringLiteral("adresses")});
  const QJsonArray failures = companies[0][QStringLiteral("failures")].toArray();
  ASSERT_EQ(failures.size(), 1);
  // Only the presence of the error text is checked, not its wording.
  EXPECT_FALSE(failures[0].toString().isEmpty());
}

TEST_F(TorvidaUpdateTest, AnAlteredListChangesNoFileAndNoDatabase) {
  // The list is read last, once files are copied and companies connected:
  // the check before the run must stop it first.
  carryTorvidaUpdate();
  installTorvida("torvida_1_2_3_9.dll");
  auto& alpha = companyDatabase(QStringLiteral("Alpha"));
  companies("Alpha\r\n");
  const std::string update = pack();
  // Reads the packed file's blob directory, which gives each embedded file's name, offset and
  // size.
  std::vector<platform::prefix::BlobEntry> blobs;
  ASSERT_TRUE(platform::prefix::ReadBlobDirectory(update, &blobs));
  // Names are compared as UTF-16 literals, and the packed name is in capitals.
  const auto list = std::find_if(blobs.begin(), blobs.end(), [](const auto& b) { return b.name == u"ETIQUETTES.LST"; });
  ASSERT_NE(list, blobs.end());
  {
    // The file is opened in place for reading and writing. The enclosing block closes the stream,
    // flushing the change before the run reads the file.
    std::fstream file(update, std::ios::in | std::ios::out | std::ios::binary);
    // Targets the blob's middle byte. For example, offset 1000 and size 200 give byte 1100.
    file.seekg(std::streamoff(list->offset + list->size / 2));
    // Flipping one bit changes the content without changing its size, so only the hash comparison
    // can notice it.
    const char byte = char(file.get() ^ 0x04);
    file.seekp(std::streamoff(list->offset + list->size / 2));
    file.put(byte);
  }

  const BatchRun result = run(update);
  EXPECT_EQ(result.exitCode, 1);
  // The report holds only the damage line and kFailed, with no title and no copy lines: the check
  // runs before anything else.
  EXPECT_EQ(result.out, QStringLiteral("Le fichier intégré \"ETIQUETTES.LST\" est endommagé : son empreinte SHA-256 ne "
                                       "correspond pas à celle de l'index.\n") +
                            kFailed);
  EXPECT_EQ(prefix.readFile(e2e::kInstalled), fixture("torvida_1_2_3_9.dll"));
  EXPECT_TRUE(StoredLists(alpha).isEmpty());
}

}  // namespace

#endif
