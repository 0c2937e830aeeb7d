#pragma once

#include <string>
#include <vector>

#include "util/expected.h"

namespace checksum_submit {

// The files SQLite keeps for the database at `path`: the file itself, then its journals
// (-journal, -wal, -shm).
std::vector<std::string> storeFiles(const std::string& path);

// Whether `path` lies on a file system mounted read-only.
bool onReadOnlyFileSystem(const std::string& path);

// Whether the database at `path` has a write-ahead log beside it that holds anything.
bool hasWriteAheadLog(const std::string& path);

// Refuses `path` as a database to copy from when it is an empty file: opening it would make
// it a database, and a copy must not change its source. A missing file or a URI passes.
Expected<void> checkNotEmpty(const std::string& path);

// Creates the database file readable by its owner only, whatever the umask; SQLite gives
// the journal files it makes beside it the same permissions. An existing file is left as
// it is.
Expected<void> createPrivately(const std::string& path);

}  // namespace checksum_submit
