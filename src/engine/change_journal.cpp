/*
 * Writes and reads the change journal. JournalLine turns a record into one tab-separated line with
 * the CRC-32 of the rest in front, and AppendToJournal writes such lines durably; a Begin record
 * also adds the header and stamps the journal folder's device and inode. ReadJournalText checks
 * the header and each line's CRC, parses the fields with ParseFields, and passes the result
 * through Confined, which rejects paths and keys outside what a unit may touch. Every failure
 * becomes a Damaged record in its place. The records are then tallied into problems, a count of
 * changes and a state.
 */
#include "engine/change_journal.h"

#include <zlib.h>

#include <QByteArray>
#include <ctime>
#include <string_view>

#include "platform/confined_folder.h"
#include "platform/files.h"
#include "products/product_paths.h"
#include "support/system_errors.h"
#include "support/text.h"

namespace kelvaro {
namespace {

const std::string kHeader = "KELVARO-JOURNAL 2\n";
const QString kKeptSuffix = QStringLiteral(".kelvaro-kept");
const QString kLastSuffix = QStringLiteral(".kelvaro-last");
// Every registry value a routine sets, and the obsolete key it deletes, is
// the maker's: the journal may name nothing else.
const QString kMakerKey = QStringLiteral("SOFTWARE\\KELVARO S.A.\\");

// The word each kind is written under and read back by ParseFields. Damaged has none, since such
// records come only from reading.
const char* KindName(JournalRecord::Kind kind) {
  switch (kind) {
    case JournalRecord::Begin: return "begin";
    case JournalRecord::Replace: return "replace";
    case JournalRecord::Create: return "create";
    case JournalRecord::MakeFolder: return "mkdir";
    case JournalRecord::Value: return "value";
    case JournalRecord::Tree: return "tree";
    case JournalRecord::About: return "about";
    case JournalRecord::Written: return "written";
    case JournalRecord::Keep: return "keep";
    case JournalRecord::Damaged: break;
  }
  return "";
}

// toHex gives lowercase digits, exactly the set FromHex accepts, so every value written here reads
// back.
std::string Hex(const std::string& bytes) { return QByteArray::fromStdString(bytes).toHex().toStdString(); }

bool FromHex(const std::string& hex, std::string* bytes) {
  // Odd lengths and any character outside lowercase hex are refused before decoding, since fromHex
  // would otherwise skip bad characters silently. An empty string is valid and decodes to no
  // bytes.
  if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  *bytes = QByteArray::fromHex(QByteArray::fromStdString(hex)).toStdString();
  return true;
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Plain zlib CRC-32 seeded with 0; the same function makes the CRC when writing and checks it when
// reading.
uint32_t Crc(std::string_view text) {
  return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
}

// Empty fields are kept, so field counts are exact: "a\t\tb" gives three fields, "" gives one
// empty field, and a trailing separator gives a trailing empty field. The result is never empty.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    fields.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return fields;
    start = at + 1;
  }
}

// Tab and newline count as control characters, so a text holding them could not pass as a path or
// key.
bool HasControl(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  }
  return false;
}

// A Windows path that names something below a drive without climbing: no
// "." or ".." component, no empty one, no forward slash, no control
// character.
bool PlainPath(const QString& path) {
  // "C:\Program Files\x" passes. "C:\" fails because it is shorter than four characters, and
  // "C:\a\..\b" fails on its ".." part.
  if (path.size() < 4 || !path[0].isLetter() || path[1] != QLatin1Char(':') || path[2] != QLatin1Char('\\')) return false;
  if (path.contains(QLatin1Char('/')) || HasControl(path) || path.endsWith(QLatin1Char('\\'))) return false;
  for (const QString& part : path.mid(3).split(QLatin1Char('\\'))) {
    if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..")) return false;
  }
  return true;
}

// The maker's key or one below it, without climbing or empty levels.
bool MakerKey(const QString& key) {
  // Upper-casing the key and appending a backslash makes the maker's key itself match, in any
  // case. "Software\Kelvaro S.A." becomes exactly kMakerKey, while "SOFTWARE\KELVARO S.A.X" fails
  // because its backslash falls after the X. A trailing backslash leaves an empty level and is
  // refused below.
  if (!(key.toUpper() + QLatin1Char('\\')).startsWith(kMakerKey) || HasControl(key)) return false;
  for (const QString& part : key.split(QLatin1Char('\\'))) {
    if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..")) return false;
  }
  return true;
}

// ok is false for empty or non-numeric text, so a field that is not a number turns the whole line
// into a Damaged one.
bool ToUInt64(const std::string& text, uint64_t* value) {
  bool ok = false;
  *value = QString::fromStdString(text).toULongLong(&ok);
  return ok;
}

// One line per entry: the hex key alone when there is no value, otherwise key, name, decimal type
// and data, separated by spaces. Hex keeps spaces and newlines out of the fields, and JournalLine
// hex-encodes the whole text again.
std::string TreeText(const std::vector<RegistryTreeEntry>& tree) {
  std::string text;
  for (size_t i = 0; i < tree.size(); ++i) {
    const RegistryTreeEntry& e = tree[i];
    if (i > 0) text += '\n';
    text += Hex(Utf8(e.key)) + (e.hasValue ? " " + Hex(Utf8(e.name)) + " " + std::to_string(e.type) + " " + Hex(e.data) : "");
  }
  return text;
}

// Each line must hold one field (a key without values) or four (a value); any other count fails
// the whole tree.
bool ParseTree(const std::string& text, std::vector<RegistryTreeEntry>* tree) {
  for (const std::string& line : Split(text, '\n')) {
    const std::vector<std::string> f = Split(line, ' ');
    RegistryTreeEntry e;
    std::string key, name;
    if (f.size() != 1 && f.size() != 4) return false;
    if (!FromHex(f[0], &key)) return false;
    e.key = FromUtf8(key);
    if (f.size() == 4) {
      bool typeOk = false;
      e.hasValue = true;
      e.type = QString::fromStdString(f[2]).toUInt(&typeOk);
      if (!typeOk || !FromHex(f[1], &name) || !FromHex(f[3], &e.data)) return false;
      e.name = FromUtf8(name);
    }
    // An empty relative key is the deleted key itself and is allowed. Any other key must not hold
    // control characters or a ".." level.
    if (!e.key.isEmpty() && (HasControl(e.key) || e.key.split(QLatin1Char('\\')).contains(QStringLiteral(".."))))
      return false;
    tree->push_back(e);
  }
  return true;
}

JournalRecord DamagedLine(int line, const QString& problem) {
  JournalRecord record;
  record.kind = JournalRecord::Damaged;
  record.line = line;
  record.problem = problem;
  return record;
}

// The record of one line whose CRC matched; Damaged when its fields do not
// make one.
JournalRecord ParseFields(const std::vector<std::string>& f, int line) {
  JournalRecord r;
  r.line = line;
  const std::string& kind = f[0];
  const JournalRecord unreadable = DamagedLine(line, QStringLiteral("ligne %1 du journal illisible").arg(line));
  auto count = [&](size_t n) { return f.size() == n; };
  if (kind == "begin" && count(4)) {
    r.kind = JournalRecord::Begin;
    bool whenOk = false;
    r.when = QString::fromStdString(f[1]).toLongLong(&whenOk);
    if (!whenOk || !ToUInt64(f[2], &r.device) || !ToUInt64(f[3], &r.inode)) return unreadable;
  } else if (kind == "replace" && count(5)) {
    r.kind = JournalRecord::Replace;
    r.path = FromUtf8(f[1]);
    bool ok = false;
    r.mode = QString::fromStdString(f[2]).toUInt(&ok);
    if (!ok || !ToUInt64(f[3], &r.device) || !ToUInt64(f[4], &r.inode)) return unreadable;
  } else if ((kind == "create" || kind == "mkdir") && count(2)) {
    r.kind = kind == "create" ? JournalRecord::Create : JournalRecord::MakeFolder;
    r.path = FromUtf8(f[1]);
  } else if (kind == "about" && count(4)) {
    r.kind = JournalRecord::About;
    std::string update, product;
    // The rollback flag must be exactly "0" or "1"; anything else is unreadable rather than read
    // as false.
    if (!FromHex(f[1], &update) || !FromHex(f[2], &product) || (f[3] != "0" && f[3] != "1")) return unreadable;
    r.path = FromUtf8(update);
    r.product = FromUtf8(product);
    r.rollback = f[3] == "1";
  } else if (kind == "written" && count(8)) {
    r.kind = JournalRecord::Written;
    r.path = FromUtf8(f[1]);
    platform::FileSignature& s = r.signature;
    bool writtenOk = false, changedOk = false;
    s.written = QString::fromStdString(f[5]).toLongLong(&writtenOk);
    s.changed = QString::fromStdString(f[6]).toLongLong(&changedOk);
    // The digest must be exactly 32 lowercase hex digits, the 128 bits of the hash.
    if (!ToUInt64(f[2], &s.device) || !ToUInt64(f[3], &s.inode) || !ToUInt64(f[4], &s.size) || !writtenOk ||
        !changedOk || f[7].size() != 32 || f[7].find_first_not_of("0123456789abcdef") != std::string::npos) {
      return unreadable;
    }
    r.digest = QString::fromStdString(f[7]);
  } else if (kind == "value" && count(8)) {
    r.kind = JournalRecord::Value;
    std::string key, name, created;
    bool rootOk = false, typeOk = false;
    r.root = QString::fromStdString(f[1]).toInt(&rootOk);
    r.existed = f[4] == "1";
    r.type = QString::fromStdString(f[5]).toUInt(&typeOk);
    // root must be 0 or 1 and existed must be exactly "0" or "1". key, name, data and createdKey
    // are all hex and checked as such.
    if (!rootOk || (r.root != 0 && r.root != 1) || (f[4] != "0" && f[4] != "1") || !typeOk ||
        !FromHex(f[2], &key) || !FromHex(f[3], &name) || !FromHex(f[6], &r.data) || !FromHex(f[7], &created)) {
      return unreadable;
    }
    r.key = FromUtf8(key);
    r.name = FromUtf8(name);
    r.createdKey = FromUtf8(created);
  } else if (kind == "tree" && count(4)) {
    r.kind = JournalRecord::Tree;
    std::string key, tree;
    bool rootOk = false;
    r.root = QString::fromStdString(f[1]).toInt(&rootOk);
    // The tree field is hex of TreeText's output, so it is decoded first and then parsed line by
    // line.
    if (!rootOk || (r.root != 0 && r.root != 1) || !FromHex(f[2], &key) || !FromHex(f[3], &tree) ||
        !ParseTree(tree, &r.tree)) {
      return unreadable;
    }
    r.key = FromUtf8(key);
  } else if (kind == "keep" && count(1)) {
    r.kind = JournalRecord::Keep;
  } else {
    return unreadable;
  }
  return r;
}

// A parsed record that names something outside what a unit may change.
JournalRecord Confined(JournalRecord record) {
  // Applies only to records that parsed. Disk records must pass PlainPath, and registry records
  // must stay under the maker's key.
  const bool onDisk = record.kind == JournalRecord::Replace || record.kind == JournalRecord::Create ||
                      record.kind == JournalRecord::MakeFolder || record.kind == JournalRecord::Written;
  const bool inRegistry = record.kind == JournalRecord::Value || record.kind == JournalRecord::Tree;
  if (onDisk && !PlainPath(record.path))
    return DamagedLine(record.line, QStringLiteral("%1 n'est pas un chemin de l'installation").arg(record.path));
  // createdKey must itself be a maker key and an ancestor of key at a level boundary. With key
  // "...\A\B", a createdKey of "...\A" passes but "...\AB" does not, because both sides get a
  // trailing backslash before the prefix check.
  const bool createdOutside =
      !record.createdKey.isEmpty() && (!MakerKey(record.createdKey) ||
                                       !(record.key.toUpper() + QLatin1Char('\\')).startsWith(record.createdKey.toUpper() + QLatin1Char('\\')));
  if (inRegistry && (!MakerKey(record.key) || createdOutside))
    return DamagedLine(record.line, QStringLiteral("%1 n'est pas une clé de registre de Kelvaro").arg(record.key));
  return record;
}

}  // namespace

QString KeptPathOf(const QString& path) { return path + kKeptSuffix; }
QString LastPathOf(const QString& path) { return path + kLastSuffix; }

const std::string& JournalHeader() { return kHeader; }

bool JournalRecord::isChange() const {
  return kind == Replace || kind == Create || kind == MakeFolder || kind == Value || kind == Tree;
}

std::string JournalLine(const JournalRecord& r) {
  std::string text = KindName(r.kind);
  switch (r.kind) {
    case JournalRecord::Begin:
      // The time written is the moment of writing, not record.when.
      text += "\t" + std::to_string(time(nullptr)) + "\t" + std::to_string(r.device) + "\t" + std::to_string(r.inode);
      break;
    case JournalRecord::Replace:
      text += "\t" + Utf8(r.path) + "\t" + std::to_string(r.mode) + "\t" + std::to_string(r.device) + "\t" +
              std::to_string(r.inode);
      break;
    case JournalRecord::Create:
    case JournalRecord::MakeFolder: text += "\t" + Utf8(r.path); break;
    case JournalRecord::About:
      text += "\t" + Hex(Utf8(r.path)) + "\t" + Hex(Utf8(r.product)) + "\t" + (r.rollback ? "1" : "0");
      break;
    case JournalRecord::Written:
      text += "\t" + Utf8(r.path) + "\t" + std::to_string(r.signature.device) + "\t" +
              std::to_string(r.signature.inode) + "\t" + std::to_string(r.signature.size) + "\t" +
              std::to_string(r.signature.written) + "\t" + std::to_string(r.signature.changed) + "\t" +
              r.digest.toStdString();
      break;
    case JournalRecord::Value:
      text += "\t" + std::to_string(r.root) + "\t" + Hex(Utf8(r.key)) + "\t" + Hex(Utf8(r.name)) + "\t" +
              (r.existed ? "1" : "0") + "\t" + std::to_string(r.type) + "\t" + Hex(r.data) + "\t" +
              Hex(Utf8(r.createdKey));
      break;
    case JournalRecord::Tree:
      text += "\t" + std::to_string(r.root) + "\t" + Hex(Utf8(r.key)) + "\t" + Hex(TreeText(r.tree));
      break;
    case JournalRecord::Keep:
    case JournalRecord::Damaged: break;
  }
  // Eight hex digits, a tab and the terminating NUL fit in 16 bytes. The CRC covers only the text
  // after the tab.
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x\t", Crc(text));
  return crc + text + "\n";
}

JournalContents ReadJournalText(const std::string& text) {
  JournalContents contents;
  // A journal stopped before its header was whole never held a record: no
  // change was made under it.
  if (text.size() < kHeader.size() && kHeader.compare(0, text.size(), text) == 0) return contents;
  // The header must open the text byte for byte; otherwise the whole journal is one Damaged record
  // and no line is parsed.
  if (text.rfind(kHeader, 0) != 0) {
    contents.records.push_back(DamagedLine(1, QStringLiteral("en-tête du journal absent ou d'une autre version")));
  } else {
    int line = 1;
    for (size_t at = kHeader.size(); at < text.size();) {
      ++line;
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) break;  // cut while being written: never acted on
      const std::string_view content(text.data() + at, end - at);
      at = end + 1;
      bool crcOk = false;
      // A line needs eight hex digits, a tab and at least one character after it. Anything
      // shorter, or a CRC mismatch, makes it Damaged without its fields being read.
      if (content.size() > 9 && content[8] == '\t') {
        const uint32_t stored = QString::fromLatin1(content.data(), 8).toUInt(&crcOk, 16);
        crcOk = crcOk && stored == Crc(content.substr(9));
      }
      contents.records.push_back(crcOk ? Confined(ParseFields(Split(content.substr(9), '\t'), line))
                                       : DamagedLine(line, QStringLiteral("ligne %1 du journal endommagée").arg(line)));
    }
  }
  // Damaged outranks Kept: a kept journal with one bad line is still Damaged, and its changes
  // count is zero only because of the Keep.
  bool kept = false;
  for (const JournalRecord& r : contents.records) {
    if (r.kind == JournalRecord::Damaged) contents.problems.append(r.problem);
    kept = kept || r.kind == JournalRecord::Keep;
    contents.changes += r.isChange() ? 1 : 0;
  }
  // Once kept, the changes stand: nothing is left to undo.
  if (kept) contents.changes = 0;
  if (!contents.problems.isEmpty()) contents.state = JournalState::Damaged;
  else if (kept) contents.state = JournalState::Kept;
  else contents.state = JournalState::Open;
  return contents;
}

JournalContents ReadJournalFile() { return ReadJournalFile(JournalPath()); }

JournalContents ReadJournalFile(const QString& windowsPath) {
  const platform::String path = toW(windowsPath);
  // No file gives default contents: state None and nothing to undo.
  if (!platform::FileExists(path)) return {};
  std::string text;
  if (!platform::ReadFileContents(path, &text)) {
    JournalContents contents;
    contents.state = JournalState::Damaged;
    contents.problems.append(windowsPath + QStringLiteral(" : ") + LastErrorText().simplified());
    return contents;
  }
  return ReadJournalText(text);
}

QString LastUpdatePath() { return JournalFolder() + QStringLiteral("last-update.txt"); }

bool IsRollback(const JournalContents& journal) {
  for (const JournalRecord& r : journal.records) {
    // Only the first About record decides; a journal without one is not a rollback.
    if (r.kind == JournalRecord::About) return r.rollback;
  }
  return false;
}

bool JournalFolderIdentity(uint64_t* device, uint64_t* inode) {
  platform::ConfinedFolder parent;
  platform::ConfinedFolder::Entry folder;
  // JournalFolder ends in a separator, which is chopped off so the folder can be looked up by name
  // inside its parent.
  const QString journalFolder = JournalFolder().chopped(1);
  if (!parent.Open(toW(ExtractFilePath(journalFolder)), u"") ||
      !parent.Look(toW(ExtractFileName(journalFolder)), &folder) || !folder.exists) {
    return false;
  }
  *device = folder.device;
  *inode = folder.inode;
  return true;
}

bool AppendToJournal(const JournalRecord& record) { return AppendToJournal(std::vector<JournalRecord>{record}); }

// All lines are built first and written in a single AppendFileDurably call. An early return for a
// Begin therefore leaves the file untouched.
bool AppendToJournal(const std::vector<JournalRecord>& records) {
  const platform::String path = toW(JournalPath());
  std::string bytes;
  for (const JournalRecord& record : records) {
    if (record.kind != JournalRecord::Begin) {
      bytes += JournalLine(record);
      continue;
    }
    // The folder's name is durable before the journal in it is.
    if (!platform::CreateDirectoryTreeDurably(toW(JournalFolder()))) return false;
    // A Begin must create the file. An existing journal belongs to an unfinished or kept unit, and
    // appending a second header to it would damage it.
    if (platform::FileExists(path)) {
      platform::SetLastError(platform::kErrorAlreadyExists);
      return false;
    }
    JournalRecord begin = record;
    // The Begin line records where the journal's folder is, so playback can tell a copied prefix
    // from the original.
    if (!JournalFolderIdentity(&begin.device, &begin.inode)) return false;
    bytes += kHeader + JournalLine(begin);
  }
  return platform::AppendFileDurably(path, bytes);
}

}  // namespace kelvaro
