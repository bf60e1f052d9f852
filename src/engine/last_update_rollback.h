// Taking the last update back (kelvaro-update-batch --rollback): the update
// that last ended well left its journal as the record of the last update,
// with the files it replaced kept as "<name>.kelvaro-last" (change_journal.h).
// Taking it back puts each of those files back (the same file: its bytes,
// times, owner and mode), removes the files and folders it created, gives
// each registry value it set its data back (removing one it created) and
// makes each key it deleted again. Every change goes through the door in
// place (change_seam.h), so that a run makes them as one unit and a dry run
// only lists them. The companies' print lists stay as they are: their
// databases are shared by every workstation.
//
// What this promises when things go wrong: nothing is changed when a file
// the update wrote was changed since, or a file it kept is missing; what
// stands in the way is named. A file another program holds open is not
// replaced (the step fails, as an update's copy does). A folder the update
// created that holds something else now is left where it is.
#pragma once

#include <QString>
#include <QStringList>

#include "engine/change_journal.h"

namespace kelvaro {

class TdmUpdateCommon;

// What stands in the way of taking lastUpdate back, one French line each;
// empty when nothing does. A file whose signature (which file, its size
// and times) is the one recorded is as the update left it; one whose
// signature differs still is when its bytes have the recorded digest.
QStringList RollbackObstacles(const JournalContents& lastUpdate);

// The changes that take lastUpdate back, through the door in place, each
// written to engine's report; false when a step failed (the door knows
// which). The folders the update created are listed here and removed once
// the unit's changes stand (journal_playback.h).
bool TakeBackLastUpdate(const JournalContents& lastUpdate, TdmUpdateCommon& engine);

// The update and product lastUpdate names, for the report.
QString LastUpdateName(const JournalContents& lastUpdate);
QString LastUpdateProduct(const JournalContents& lastUpdate);

}  // namespace kelvaro
