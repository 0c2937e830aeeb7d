#include "registry/store_schema.h"

#include <sqlite3.h>

#include <iterator>
#include <string>

#include "registry/store_sqlite.h"

namespace checksum_submit {

namespace {

// Each step takes the schema from version i to i + 1; a database is brought up to date by
// running the steps past its `user_version` in one transaction.
constexpr const char* migrations[] = {
    "CREATE TABLE https_registrations ("
    "  id INTEGER PRIMARY KEY,"
    "  checksum TEXT NOT NULL,"
    "  received_at INTEGER NOT NULL,"
    "  client TEXT NOT NULL);"
    "CREATE INDEX https_registrations_checksum"
    "  ON https_registrations (checksum, received_at);",

    "CREATE TABLE sms_registrations ("
    "  id INTEGER PRIMARY KEY,"
    "  checksum TEXT NOT NULL,"
    "  received_at INTEGER NOT NULL,"
    "  declared_at INTEGER NOT NULL,"
    "  sender TEXT NOT NULL,"
    "  UNIQUE (sender, received_at, declared_at, checksum));"
    "CREATE INDEX sms_registrations_checksum"
    "  ON sms_registrations (checksum, received_at);",

    "ALTER TABLE sms_registrations ADD COLUMN text TEXT NOT NULL DEFAULT '';",

    // For the statistics: the first and last time received and the recent minutes are
    // read from the ends of these, not from every row.
    "CREATE INDEX https_registrations_received"
    "  ON https_registrations (received_at);"
    "CREATE INDEX sms_registrations_received"
    "  ON sms_registrations (received_at);",
};
static_assert(std::size(migrations) == storeSchemaVersion);

// The `user_version` that `query` ("PRAGMA user_version") reads, or -1 when it can't.
int versionRead(sqlite3_stmt* query) {
  Resetter reset(query);
  return sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int(query, 0) : -1;
}

}  // namespace

Expected<int> schemaVersion(sqlite3* db) {
  auto query = prepare(db, "PRAGMA user_version");
  if (!query.ok()) {
    return query.failure();
  }
  return versionRead(query.value().get());
}

Expected<void> writeSchemaVersion(sqlite3* db) {
  // PRAGMA takes no bound parameters; the value is our own constant.
  const std::string setVersion = "PRAGMA user_version=" + std::to_string(storeSchemaVersion);
  return execute(db, setVersion.c_str());
}

Expected<void> migrate(sqlite3* db) {
  auto version = prepare(db, "PRAGMA user_version");
  if (!version.ok()) {
    return version.failure();
  }
  // An up-to-date database is only read, so verify and export never wait for the writer.
  if (versionRead(version.value().get()) == storeSchemaVersion) {
    return {};
  }
  auto transaction = Transaction::write(db);
  if (!transaction.ok()) {
    return transaction.failure();
  }
  // Read again under the write lock: another process may have migrated meanwhile.
  const int current = versionRead(version.value().get());
  if (current < 0) {
    return failureOf(db, "odczyt wersji schematu");
  }
  if (current > storeSchemaVersion) {
    return Failure{"baza danych ma schemat w wersji " + std::to_string(current) +
                   ", nowszej niż znana temu programowi (" + std::to_string(storeSchemaVersion) +
                   ")"};
  }
  for (int step = current; step < storeSchemaVersion; ++step) {
    if (auto done = execute(db, migrations[step]); !done.ok()) {
      return done;
    }
  }
  if (current < storeSchemaVersion) {
    if (auto done = writeSchemaVersion(db); !done.ok()) {
      return done;
    }
  }
  return transaction.value().commit();
}

}  // namespace checksum_submit
