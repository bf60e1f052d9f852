/*
 * Gives 0 when ViewedFile yields no path or no existing file, else TryOpenExclusive's result as an
 * int.
 */
#include "engine/file_in_use.h"

#include "platform/files.h"
#include "support/installation_view.h"
#include "support/text.h"

namespace kelvaro {

int FileInUseError(const QString& FileName) {
  const QString read = ViewedFile(FileName);
  if (read.isEmpty() || !platform::FileExists(toW(read))) return 0;
  return int(platform::TryOpenExclusive(toW(read)));
}

}  // namespace kelvaro
