#include "registry/store/store_schema.h"

#include <sqlite3.h>

#include <iterator>
#include <optional>
#include <string>

#include "registry/store/store_sqlite.h"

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

    // The statistics' counts, kept as registrations are written: in the inserting
    // transaction, by triggers, whoever inserts (the server, an import). What is there is
    // counted once, here. A minute is the Unix time it begins, rounded down before 1970
    // too: t - (t % 60 + 60) % 60. A checksum is new when no other row of either channel
    // has it, which the checksum indexes answer. Registrations are never deleted.
    "CREATE TABLE registration_totals ("
    "  id INTEGER PRIMARY KEY CHECK (id = 1),"
    "  https INTEGER NOT NULL,"
    "  sms INTEGER NOT NULL,"
    "  distinct_checksums INTEGER NOT NULL);"
    "INSERT INTO registration_totals"
    "  SELECT 1, (SELECT count(*) FROM https_registrations),"
    "   (SELECT count(*) FROM sms_registrations),"
    "   (SELECT count(*) FROM (SELECT checksum FROM https_registrations"
    "    UNION SELECT checksum FROM sms_registrations ORDER BY 1));"
    "CREATE TABLE registrations_per_minute ("
    "  minute INTEGER NOT NULL,"
    "  channel TEXT NOT NULL,"
    "  registrations INTEGER NOT NULL,"
    "  PRIMARY KEY (minute, channel)) WITHOUT ROWID;"
    "INSERT INTO registrations_per_minute"
    "  SELECT received_at - (received_at % 60 + 60) % 60 AS m, 'https', count(*)"
    "  FROM https_registrations GROUP BY m;"
    "INSERT INTO registrations_per_minute"
    "  SELECT received_at - (received_at % 60 + 60) % 60 AS m, 'sms', count(*)"
    "  FROM sms_registrations GROUP BY m;"
    "CREATE TRIGGER https_registration_counted AFTER INSERT ON https_registrations BEGIN"
    "  UPDATE registration_totals SET https = https + 1,"
    "   distinct_checksums = distinct_checksums + (NOT EXISTS (SELECT 1 FROM https_registrations"
    "    WHERE checksum = NEW.checksum AND id <> NEW.id)"
    "    AND NOT EXISTS (SELECT 1 FROM sms_registrations WHERE checksum = NEW.checksum));"
    "  INSERT INTO registrations_per_minute"
    "   VALUES (NEW.received_at - (NEW.received_at % 60 + 60) % 60, 'https', 1)"
    "   ON CONFLICT DO UPDATE SET registrations = registrations + 1;"
    " END;"
    "CREATE TRIGGER sms_registration_counted AFTER INSERT ON sms_registrations BEGIN"
    "  UPDATE registration_totals SET sms = sms + 1,"
    "   distinct_checksums = distinct_checksums + (NOT EXISTS (SELECT 1 FROM sms_registrations"
    "    WHERE checksum = NEW.checksum AND id <> NEW.id)"
    "    AND NOT EXISTS (SELECT 1 FROM https_registrations WHERE checksum = NEW.checksum));"
    "  INSERT INTO registrations_per_minute"
    "   VALUES (NEW.received_at - (NEW.received_at % 60 + 60) % 60, 'sms', 1)"
    "   ON CONFLICT DO UPDATE SET registrations = registrations + 1;"
    " END;",

    // The seals written of the list of registrations, for the status page: when, of how
    // many, and the list's digest. Never the list itself, which the published file holds.
    "CREATE TABLE seals ("
    "  id INTEGER PRIMARY KEY,"
    "  sealed_at INTEGER NOT NULL,"
    "  registrations INTEGER NOT NULL,"
    "  sha256 TEXT NOT NULL);",
};
static_assert(std::size(migrations) == storeSchemaVersion);

// The `user_version` that `query` ("PRAGMA user_version") reads, or nothing when it can't.
std::optional<int> versionRead(sqlite3_stmt* query) {
  Resetter reset(query);
  if (sqlite3_step(query) != SQLITE_ROW) {
    return std::nullopt;
  }
  return sqlite3_column_int(query, 0);
}

}  // namespace

Expected<int> schemaVersion(sqlite3* db) {
  auto query = prepare(db, "PRAGMA user_version");
  if (!query.ok()) {
    return query.failure();
  }
  const auto version = versionRead(query.value().get());
  if (!version) {
    return failureOf(db, "odczyt wersji schematu");
  }
  return *version;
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
  const auto read = versionRead(version.value().get());
  if (!read) {
    return failureOf(db, "odczyt wersji schematu");
  }
  const int current = *read;
  if (current < 0) {
    // No version of this program wrote it; SQLite keeps any 32-bit number there.
    return Failure{"baza danych ma schemat w nieznanej wersji " + std::to_string(current)};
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
