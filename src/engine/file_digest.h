// The digest of a file's bytes, by which the record of the last update
// tells whether a file it wrote was changed since: XXH3 with 128 bits,
// which reads a 40 MB library in a few milliseconds, so that working it
// out beside the write costs a run nothing. It tells a changed file from
// an unchanged one; it is no seal against a file forged to match (whoever
// can write the file can change the record too).
//
// What this promises when things go wrong: nothing here writes or raises;
// a file that cannot be read has no digest (an empty text).
#pragma once

#include <QString>
#include <string>

namespace kelvaro {

// The digest of the host file, lower-case hex. It reads the host file
// directly, without the platform's step hooks, so that it may run on a
// thread of its own beside the step it is worked out for.
QString HostFileDigest(const std::string& hostPath);

// The digest of the file at a Windows path.
QString FileDigest(const QString& path);

}  // namespace kelvaro
