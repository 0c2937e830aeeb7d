#pragma once

#include "util/expected.h"

struct sqlite3;

namespace checksum_submit {

// The newest schema this program knows; older databases are migrated when opened.
inline constexpr int storeSchemaVersion = 6;

// The schema version of the database of `db` (its `user_version`), or -1 when it can't be
// read.
Expected<int> schemaVersion(sqlite3* db);

// Brings the schema of `db` up to storeSchemaVersion in one transaction. An up-to-date
// database is only read. Fails for a database written by a newer version.
Expected<void> migrate(sqlite3* db);

// Writes storeSchemaVersion as the version of `db`, in the transaction open on it.
Expected<void> writeSchemaVersion(sqlite3* db);

}  // namespace checksum_submit
