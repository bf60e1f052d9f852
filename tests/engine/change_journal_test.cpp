// The journal's reader, on text alone: what it trusts, what it counts and
// what state it answers, for the run, its plan and kelvaro-inspect alike.
#include <gtest/gtest.h>

#include "engine/change_journal.h"

namespace {

using namespace kelvaro;

// Sets only kind and path. Every other field keeps its default.
JournalRecord Record(JournalRecord::Kind kind, const QString& path = QString()) {
  JournalRecord r;
  r.kind = kind;
  r.path = path;
  return r;
}

// A registry value record with the name fixed to "Filename". An empty created means the record
// notes no key made by the run.
JournalRecord Value(const QString& key, const QString& created = QString()) {
  JournalRecord r = Record(JournalRecord::Value);
  r.key = key;
  r.name = QStringLiteral("Filename");
  r.createdKey = created;
  return r;
}

// A journal text: the header, then one line per record, in order.
std::string Journal(const std::vector<JournalRecord>& records) {
  std::string text = JournalHeader();
  for (const JournalRecord& r : records) text += JournalLine(r);
  return text;
}

// Each text is read and checked for its state and its count of changes. Damaged texts must also
// report problems, and only trusted records may be counted.
TEST(ChangeJournal, StateAndChangesOfATable) {
  const QString library = QStringLiteral("C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll");
  const QString maker = QStringLiteral("Software\\KELVARO S.A.\\Torvida\\Program");
  const JournalRecord begin = Record(JournalRecord::Begin);
  struct Case {
    const char* what;
    std::string text;
    JournalState state;
    int changes;
  };
  // A well-formed creation line, cut or altered below to build torn and damaged texts.
  const std::string created = JournalLine(Record(JournalRecord::Create, library));
  // Begin is not a change, so "two changes" counts only Replace and Value. A cut header or a torn
  // last line is not damage, but a line whose first character is swapped for a different digit
  // fails its check. A key is trusted only at or below the maker's key.
  const std::vector<Case> cases = {
      {"no text at all", "", JournalState::None, 0},
      {"cut inside its header", JournalHeader().substr(0, 7), JournalState::None, 0},
      {"a header alone", JournalHeader(), JournalState::Open, 0},
      {"two changes", Journal({begin, Record(JournalRecord::Replace, library), Value(maker)}), JournalState::Open, 2},
      {"kept: nothing left to undo",
       Journal({begin, Record(JournalRecord::Replace, library), Record(JournalRecord::Keep)}), JournalState::Kept, 0},
      {"the last line cut", Journal({begin}) + created.substr(0, created.size() - 3), JournalState::Open, 0},
      {"another version", "KELVARO-JOURNAL 1\n" + created, JournalState::Damaged, 0},
      {"a later version", "KELVARO-JOURNAL 3\n" + created, JournalState::Damaged, 0},
      {"a line whose check does not match", Journal({begin}) + (created[0] == '0' ? "1" : "0") + created.substr(1),
       JournalState::Damaged, 0},
      {"a path climbing out",
       Journal({begin, Record(JournalRecord::Create, QStringLiteral("C:\\WKelvaro\\..\\windows\\system32\\x.dll"))}),
       JournalState::Damaged, 0},
      {"a path with a dot level", Journal({begin, Record(JournalRecord::Create, QStringLiteral("C:\\WKelvaro\\.\\x.dll"))}),
       JournalState::Damaged, 0},
      {"a path with a line end", Journal({begin, Record(JournalRecord::MakeFolder, QStringLiteral("C:\\A\nB"))}),
       JournalState::Damaged, 0},
      {"a relative path", Journal({begin, Record(JournalRecord::Create, QStringLiteral("WKelvaro\\x.dll"))}),
       JournalState::Damaged, 0},
      {"a key outside the maker's", Journal({begin, Value(QStringLiteral("Software\\Microsoft\\Windows\\Run"))}),
       JournalState::Damaged, 0},
      {"a key climbing out of the maker's", Journal({begin, Value(QStringLiteral("Software\\KELVARO S.A.\\..\\Wine"))}),
       JournalState::Damaged, 0},
      {"a key made above the maker's", Journal({begin, Value(maker, QStringLiteral("Software"))}), JournalState::Damaged, 0},
      {"a key made at the maker's", Journal({begin, Value(maker, QStringLiteral("Software\\KELVARO S.A."))}),
       JournalState::Open, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JournalContents journal = ReadJournalText(c.text);
    EXPECT_EQ(journal.state, c.state);
    // Counts the records the reader kept that are changes. Kept must report 0 even though it read
    // a Replace.
    int trusted = 0;
    for (const JournalRecord& r : journal.records) trusted += r.isChange() ? 1 : 0;
    EXPECT_EQ(journal.changes, c.state == JournalState::Kept ? 0 : trusted);
    // For damaged texts, only consistency with the records kept is checked, not a fixed count.
    if (c.state != JournalState::Damaged) {
      EXPECT_EQ(journal.changes, c.changes);
    }
    // Problems are listed exactly when the state is Damaged.
    EXPECT_EQ(journal.problems.isEmpty(), c.state != JournalState::Damaged);
  }
}

// Every record comes back as it was written, the registry's data and a
// deleted key's whole tree included.
TEST(ChangeJournal, RecordsReadBackAsWritten) {
  JournalRecord replaced = Record(JournalRecord::Replace, QStringLiteral("C:\\Pastrel\\Pastrel.exe"));
  // An octal mode, a device number and an inode above the 32-bit range: each must survive the
  // round trip unchanged.
  replaced.mode = 0444;
  replaced.device = 65024;
  replaced.inode = 1234567890123ull;
  JournalRecord value = Value(QStringLiteral("SOFTWARE\\KELVARO S.A.\\Solmira\\Program"),
                              QStringLiteral("SOFTWARE\\KELVARO S.A.\\Solmira"));
  value.existed = true;
  value.type = 1;
  // An explicit length keeps the embedded zero bytes, which a C-string constructor would cut at
  // the first one. The data must come back byte for byte.
  value.data = std::string("C\0:\0\\\0\xe9\0", 8);
  JournalRecord tree = Record(JournalRecord::Tree);
  tree.root = 1;
  tree.key = QStringLiteral("Software\\KELVARO S.A.\\MultiSte");
  // Entries are key, hasValue, name, type and data. The first is the root key with no value, the
  // second a value at the root with zero bytes in its data, and the third a subkey value with a
  // non-ASCII name.
  tree.tree = {{QString(), false, {}, 0, {}},
               {QString(), true, QStringLiteral("Actif"), 4, std::string("\1\0\0\0", 4)},
               {QStringLiteral("Sites\\Un"), true, QStringLiteral("Nom é"), 1, "x"}};
  const JournalContents journal = ReadJournalText(Journal({Record(JournalRecord::Begin), replaced, value, tree}));
  ASSERT_EQ(journal.state, JournalState::Open);
  // Begin is record 0, so the three written records are at indices 1 to 3.
  ASSERT_EQ(journal.records.size(), 4u);
  const JournalRecord& r = journal.records[1];
  EXPECT_EQ(r.path, replaced.path);
  EXPECT_EQ(r.mode, 0444u);
  EXPECT_EQ(r.device, 65024u);
  EXPECT_EQ(r.inode, 1234567890123ull);
  const JournalRecord& v = journal.records[2];
  EXPECT_EQ(v.key, value.key);
  EXPECT_EQ(v.createdKey, value.createdKey);
  EXPECT_TRUE(v.existed);
  EXPECT_EQ(v.data, value.data);
  const JournalRecord& t = journal.records[3];
  EXPECT_EQ(t.root, 1);
  ASSERT_EQ(t.tree.size(), 3u);
  EXPECT_FALSE(t.tree[0].hasValue);
  EXPECT_EQ(t.tree[1].data, std::string("\1\0\0\0", 4));
  EXPECT_EQ(t.tree[2].key, QStringLiteral("Sites\\Un"));
  EXPECT_EQ(t.tree[2].name, QStringLiteral("Nom é"));
}

}  // namespace
