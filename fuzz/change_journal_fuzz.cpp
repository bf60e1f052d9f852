// libFuzzer target of the journal reader: the journal is a file the
// workstation's user can write, read by a run that may have more rights.
// Whatever the bytes, reading answers a state and records without a fault
// AddressSanitizer sees; every record it trusts names a plain Windows path
// or a maker's registry key, and a line it writes back reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/change_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const kelvaro::JournalContents journal = kelvaro::ReadJournalText(text);
  int changes = 0;
  for (const kelvaro::JournalRecord& r : journal.records) {
    changes += r.isChange() ? 1 : 0;
    if (r.kind == kelvaro::JournalRecord::Damaged) continue;
    if (!r.path.isEmpty() && (r.path.contains(QStringLiteral("\\..\\")) || r.path.contains(QLatin1Char('\n'))))
      std::abort();
    // A trusted record, written again, is read back as itself.
    const kelvaro::JournalContents again =
        kelvaro::ReadJournalText(kelvaro::JournalHeader() + kelvaro::JournalLine(r));
    if (again.records.size() != 1 || again.records[0].kind != r.kind || again.records[0].path != r.path) std::abort();
  }
  if (journal.state == kelvaro::JournalState::Kept && journal.changes != 0) std::abort();
  if (journal.state == kelvaro::JournalState::Open && journal.changes != changes) std::abort();
  return 0;
}
