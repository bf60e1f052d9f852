// The journal of a run's changes to the workstation: one small text file in
// the installation's program-data folder (in the Wine prefix over Linux),
// one line per record, each made durable before the change it describes.
//
//   KELVARO-JOURNAL 2
//   <crc> begin    <unix time> <device> <inode>     (of the journal's folder)
//   <crc> replace  <Windows path> <mode> <device> <inode>   (of the kept file)
//   <crc> create   <Windows path>
//   <crc> mkdir    <Windows path>
//   <crc> value    <root> <key> <name> <existed> <type> <data> <created>   (hex;
//                  created: the outermost level of key the write makes, or empty)
//   <crc> tree     <root> <key> <entries>          (hex; a key deleted whole)
//   <crc> about    <update> <product> <rollback>   (hex; what the unit is)
//   <crc> written  <Windows path> <device> <inode> <size> <written> <changed> <digest>
//                  (a file as the unit left it; digest: XXH3-128, hex)
//   <crc> keep
//
// (fields separated by tabs; <crc> is the CRC-32 of the rest of the line.)
// Paths are Windows paths only, never host paths: whoever plays the journal
// back resolves them through the prefix it runs in, so a prefix moved or
// copied with its journal is undone like the original. A replaced file is
// kept beside itself as "<name>.kelvaro-kept", a second name of the same
// file. "keep" is the moment the changes stand. An update's journal then
// becomes the record of the last update (last_update.h), its kept files
// renamed "<name>.kelvaro-last"; a rollback's goes with the last update it
// took back.
//
// What this promises when things go wrong: a record that cannot be made
// durable is reported as failed, so the change it covers is not made. The
// journal is a file the workstation's user can write: a line whose CRC does
// not match, that climbs out through "." or "..", that names a registry key
// outside the maker's, or that cannot be parsed is never acted on, and
// makes the journal damaged. A last line cut before its end (the record
// being written when the run stopped) is left out: its change was never
// started.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/change_seam.h"

namespace kelvaro {

// The name a replaced file is kept under while the unit lasts.
QString KeptPathOf(const QString& path);
// The name a file the last update replaced is kept under until the next
// update or a rollback.
QString LastPathOf(const QString& path);

// One value of a registry key deleted whole, its key relative to the
// deleted one ("" for the key itself); a key without values has one entry
// with hasValue false.
struct RegistryTreeEntry {
  QString key;
  bool hasValue = false;
  QString name;
  uint32_t type = 0;
  std::string data;
};

struct JournalRecord {
  enum Kind { Begin, Replace, Create, MakeFolder, Value, Tree, About, Written, Keep, Damaged };
  Kind kind = Damaged;
  QString path;          // Replace, Create, MakeFolder, Written; About: the update
  uint32_t mode = 0;     // Replace
  int64_t when = 0;      // Begin: when the unit began, in seconds since 1970
  uint64_t device = 0;   // Begin (the journal's folder), Replace (the kept file)
  uint64_t inode = 0;
  int root = 0;          // Value, Tree: 0 HKEY_CURRENT_USER, 1 HKEY_LOCAL_MACHINE
  QString key, name;     // Value (name), Tree (key only)
  bool existed = false;  // Value
  QString createdKey;    // Value: the outermost level of key that did not exist
  uint32_t type = 0;
  std::string data;
  std::vector<RegistryTreeEntry> tree;  // Tree
  QString product;       // About
  bool rollback = false; // About: the unit takes the last update back
  platform::FileSignature signature;  // Written
  QString digest;        // Written: XXH3-128 of the bytes, hex
  QString problem;       // Damaged: what is wrong with the line, in French
  int line = 0;

  // Whether undoing the unit takes this record back.
  bool isChange() const;
};

// One line of the journal, its CRC in front, its end of line after.
std::string JournalLine(const JournalRecord& record);
// The journal's first line.
const std::string& JournalHeader();

// What a journal says, for the run, its plan and kelvaro-inspect alike.
enum class JournalState {
  None,     // no journal, or one cut before its header was whole: nothing to undo
  Open,     // an unfinished unit: its changes are to be undone
  Kept,     // its changes stand; only kept files are left to remove
  Damaged,  // some of it cannot be trusted (or read): undone as far as it can be
};

struct JournalContents {
  JournalState state = JournalState::None;
  std::vector<JournalRecord> records;  // every line, Damaged ones included, in order
  QStringList problems;                // why lines cannot be trusted
  int changes = 0;                     // changes an undo takes back (none once kept)
};

// The journal held in text.
JournalContents ReadJournalText(const std::string& text);
// The installation's journal on disk; Damaged with the system's reason when
// it exists but cannot be read.
JournalContents ReadJournalFile();
// The same for another file of that format (the record of the last update).
JournalContents ReadJournalFile(const QString& path);

// Where the journal of the last update that ended well is kept, for a
// rollback to take it back (journal_playback.h).
QString LastUpdatePath();
// Whether journal is that of a rollback.
bool IsRollback(const JournalContents& journal);

// Which folder the journal's folder is (device, inode): a journal played
// back in another folder than the one it began in is in a copied prefix.
bool JournalFolderIdentity(uint64_t* device, uint64_t* inode);

// Appends record to the journal durably; false with the platform's last
// error when it could not be made durable. A Begin record starts a new
// journal and fails (kErrorAlreadyExists) when one is there: an unfinished
// unit is undone before another may begin.
bool AppendToJournal(const JournalRecord& record);
// Appends records in one durable write, a Begin first as above.
bool AppendToJournal(const std::vector<JournalRecord>& records);

}  // namespace kelvaro
