#pragma once

#include "registry/store/store_postgres.h"
#include "util/expected.h"

namespace checksum_submit {

// Brings the schema of the PostgreSQL database on `db` up to storeSchemaVersion: the same
// tables, indexes, counts and versions as a SQLite store's. An up-to-date database is only
// read. Registries starting at once migrate one after another, under an advisory lock, in
// one transaction each. `mayCreate` false: a database with no schema at all is refused
// rather than made one.
Expected<void> migratePostgres(PgConnection& db, bool mayCreate);

}  // namespace checksum_submit
