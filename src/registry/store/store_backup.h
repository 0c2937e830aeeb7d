#pragma once

#include <string>

#include "registry/store/registration.h"
#include "util/expected.h"

struct sqlite3;

namespace checksum_submit {

// Copies the whole database of `db` into the empty file at `copyPath` in one read
// transaction: a consistent snapshot, taken while writers go on. The copy is left a file
// of its own (journal mode DELETE), which needs no log beside it.
Expected<void> copyDatabase(sqlite3* db, const std::string& copyPath);

// Checks a copy that copyDatabase made, read-only on a connection of its own: a file of its
// own, every page whole (integrity_check); returns what it holds.
Expected<RegistrationCounts> checkDatabaseCopy(const std::string& path);

}  // namespace checksum_submit
