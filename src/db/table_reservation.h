// Transaction parameters: one that reserves a table for writing when the
// transaction starts, and one that only reads.
//
// Connections that reserve the same table take turns: each one's start
// waits until the one before has ended, and its snapshot is taken after the
// wait, so it sees everything the one before stored. Work that would
// otherwise meet another's rows half-way (and be rolled back and run again)
// simply runs after it. Ordinary writers of the table wait for the holder
// too; the wait of a reservation is bounded by lockTimeoutSeconds, after
// which the start fails with a lock time-out, a conflict like any other.
#pragma once

#include <QByteArray>
#include <QString>

namespace kelvaro::db {

QByteArray ReservingTableForWrite(const QString& table, int lockTimeoutSeconds);

// A transaction that only reads, from one snapshot: a visit that finds
// nothing to write costs the database no write. A snapshot, not the last
// committed versions: a row another connection updates meanwhile keeps the
// version this one read, BLOB included (read committed, its BLOB may be
// gone by the time it is read).
QByteArray ReadingSnapshot();

}  // namespace kelvaro::db
