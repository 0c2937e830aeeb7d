/*
 * Picks the engine from the database name alone: a PostgreSQL URI goes to PostgresStore (the only
 * one given options), any other string opens as a SQLite file, and checkCopy always checks a
 * SQLite file.
 */
#include "registry/store/store.h"

#include "registry/store/database_name.h"
#include "registry/store/postgres_store.h"
#include "registry/store/sqlite_store.h"
#include "registry/store/store_backup.h"

namespace checksum_submit {

Expected<std::unique_ptr<Store>> Store::open(const std::string& database, StoreUse use,
                                             const StoreOptions& options) {
  if (isPostgresUri(database)) {
    return PostgresStore::open(database, use, options);
  }
  return SqliteStore::open(database, use);
}

Expected<RegistrationCounts> Store::checkCopy(const std::string& path) {
  return checkDatabaseCopy(path);
}

}  // namespace checksum_submit
