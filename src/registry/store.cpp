#include "registry/store.h"

#include <sqlite3.h>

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
};
static_assert(std::size(migrations) == storeSchemaVersion);

// Waits this long for another process (an import beside the server) to finish writing.
constexpr int busyTimeoutMs = 5000;

// Leaves a statement ready for its next use on every way out of a function.
class Resetter {
 public:
  explicit Resetter(sqlite3_stmt* statement) : statement_(statement) {}
  Resetter(const Resetter&) = delete;
  Resetter& operator=(const Resetter&) = delete;
  ~Resetter() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

 private:
  sqlite3_stmt* statement_;
};

std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text == nullptr
             ? std::string()
             : std::string(reinterpret_cast<const char*>(text),
                           static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

Store::Store(sqlite3* db) : db_(db) {}

Store::~Store() {
  for (const auto& [sql, statement] : statements_) {
    sqlite3_finalize(statement);
  }
  // The last connection to close checkpoints the WAL into the database file.
  sqlite3_close(db_);
}

Failure Store::failure(const std::string& doing) const {
  return Failure{"baza danych: " + doing + ": " + sqlite3_errmsg(db_)};
}

Expected<std::unique_ptr<Store>> Store::open(const std::string& path, bool create) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int status = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (status != SQLITE_OK) {
    const std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(status);
    sqlite3_close(db);
    return Failure{"nie można otworzyć bazy " + path + ": " + text};
  }
  std::unique_ptr<Store> store(new Store(db));
  sqlite3_busy_timeout(db, busyTimeoutMs);

  auto mode = store->prepared("PRAGMA journal_mode=WAL");
  if (!mode.ok()) {
    return Failure{"nie można otworzyć bazy " + path + ": " + mode.error()};
  }
  {
    Resetter reset(mode.value());
    if (sqlite3_step(mode.value()) != SQLITE_ROW || columnText(mode.value(), 0) != "wal") {
      return store->failure("nie można włączyć dziennika WAL");
    }
  }
  for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
    if (auto done = store->execute(pragma); !done.ok()) {
      return Failure{done.error()};
    }
  }
  if (auto migrated = store->migrate(); !migrated.ok()) {
    return Failure{migrated.error()};
  }
  return store;
}

Expected<bool> Store::execute(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return failure(sql);
  }
  return true;
}

Expected<sqlite3_stmt*> Store::prepared(const char* sql) {
  for (const auto& [text, statement] : statements_) {
    if (text == sql) {
      return statement;
    }
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK) {
    return failure("zapytanie");
  }
  statements_.emplace_back(sql, statement);
  return statement;
}

int Store::schemaVersion() {
  auto version = prepared("PRAGMA user_version");
  if (!version.ok()) {
    return -1;
  }
  Resetter reset(version.value());
  return sqlite3_step(version.value()) == SQLITE_ROW ? sqlite3_column_int(version.value(), 0) : -1;
}

Expected<bool> Store::migrate() {
  // An up-to-date database is only read, so verify and export never wait for the writer.
  if (schemaVersion() == storeSchemaVersion) {
    return true;
  }
  if (auto begun = execute("BEGIN IMMEDIATE"); !begun.ok()) {
    return begun;
  }
  // Read again under the write lock: another process may have migrated meanwhile.
  const int current = schemaVersion();
  if (current < 0) {
    Failure why = failure("odczyt wersji schematu");
    execute("ROLLBACK");
    return why;
  }
  if (current > storeSchemaVersion) {
    execute("ROLLBACK");
    return Failure{"baza danych ma schemat w wersji " + std::to_string(current) +
                   ", nowszej niż znana temu programowi (" + std::to_string(storeSchemaVersion) +
                   ")"};
  }
  for (int step = current; step < storeSchemaVersion; ++step) {
    if (auto done = execute(migrations[step]); !done.ok()) {
      execute("ROLLBACK");
      return done;
    }
  }
  if (current < storeSchemaVersion) {
    // PRAGMA takes no bound parameters; the value is our own constant.
    const std::string setVersion = "PRAGMA user_version=" + std::to_string(storeSchemaVersion);
    if (auto done = execute(setVersion.c_str()); !done.ok()) {
      execute("ROLLBACK");
      return done;
    }
  }
  if (auto committed = execute("COMMIT"); !committed.ok()) {
    execute("ROLLBACK");
    return committed;
  }
  return true;
}

Expected<std::size_t> Store::addHttps(const std::vector<HttpsRegistration>& registrations) {
  auto insert = prepared(
      "INSERT INTO https_registrations (checksum, received_at, client) VALUES (?1, ?2, ?3)");
  if (!insert.ok()) {
    return Failure{insert.error()};
  }
  if (auto begun = execute("BEGIN IMMEDIATE"); !begun.ok()) {
    return Failure{begun.error()};
  }
  for (const HttpsRegistration& registration : registrations) {
    Resetter reset(insert.value());
    bindText(insert.value(), 1, registration.checksum);
    sqlite3_bind_int64(insert.value(), 2, registration.receivedAt);
    bindText(insert.value(), 3, registration.client);
    if (sqlite3_step(insert.value()) != SQLITE_DONE) {
      Failure why = failure("zapis zgłoszenia");
      execute("ROLLBACK");
      return why;
    }
  }
  if (auto committed = execute("COMMIT"); !committed.ok()) {
    // A failed COMMIT may leave the transaction open; nothing of it may stay.
    execute("ROLLBACK");
    return Failure{committed.error()};
  }
  return registrations.size();
}

Expected<SmsImportCounts> Store::addSms(const std::vector<SmsRegistration>& declarations) {
  auto insert = prepared(
      "INSERT OR IGNORE INTO sms_registrations (checksum, received_at, declared_at, sender)"
      " VALUES (?1, ?2, ?3, ?4)");
  if (!insert.ok()) {
    return Failure{insert.error()};
  }
  if (auto begun = execute("BEGIN IMMEDIATE"); !begun.ok()) {
    return Failure{begun.error()};
  }
  SmsImportCounts counts;
  for (const SmsRegistration& declaration : declarations) {
    Resetter reset(insert.value());
    bindText(insert.value(), 1, declaration.checksum);
    sqlite3_bind_int64(insert.value(), 2, declaration.receivedAt);
    sqlite3_bind_int64(insert.value(), 3, declaration.declaredAt);
    bindText(insert.value(), 4, declaration.sender);
    if (sqlite3_step(insert.value()) != SQLITE_DONE) {
      Failure why = failure("zapis zgłoszenia SMS");
      execute("ROLLBACK");
      return why;
    }
    if (sqlite3_changes(db_) > 0) {
      ++counts.added;
    } else {
      ++counts.alreadyPresent;
    }
  }
  if (auto committed = execute("COMMIT"); !committed.ok()) {
    execute("ROLLBACK");
    return Failure{committed.error()};
  }
  return counts;
}

template <typename Row, typename Make>
Expected<std::optional<Row>> Store::firstRow(const char* sql, const std::string& checksum,
                                             const char* doing, Make make) {
  auto query = prepared(sql);
  if (!query.ok()) {
    return Failure{query.error()};
  }
  Resetter reset(query.value());
  bindText(query.value(), 1, checksum);
  const int status = sqlite3_step(query.value());
  if (status == SQLITE_DONE) {
    return std::optional<Row>();
  }
  if (status != SQLITE_ROW) {
    return failure(doing);
  }
  return std::optional<Row>(make(query.value()));
}

Expected<std::optional<HttpsRegistration>> Store::earliestHttps(const std::string& checksum) {
  return firstRow<HttpsRegistration>(
      "SELECT received_at, client FROM https_registrations WHERE checksum = ?1"
      " ORDER BY received_at, id LIMIT 1",
      checksum, "odczyt zgłoszeń", [&](sqlite3_stmt* row) {
        return HttpsRegistration{checksum, sqlite3_column_int64(row, 0), columnText(row, 1)};
      });
}

Expected<std::optional<SmsRegistration>> Store::earliestSms(const std::string& checksum) {
  return firstRow<SmsRegistration>(
      "SELECT received_at, declared_at, sender FROM sms_registrations WHERE checksum = ?1"
      " ORDER BY received_at, id LIMIT 1",
      checksum, "odczyt zgłoszeń SMS", [&](sqlite3_stmt* row) {
        return SmsRegistration{checksum, sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1),
                               columnText(row, 2)};
      });
}

Expected<std::size_t> Store::forEach(const std::function<void(const StoredRegistration&)>& visit) {
  auto query = prepared(
      "SELECT 'https', checksum, received_at, client, NULL, NULL, id FROM https_registrations"
      " UNION ALL"
      " SELECT 'sms', checksum, received_at, NULL, sender, declared_at, id"
      " FROM sms_registrations"
      " ORDER BY 3, 1, 7");
  if (!query.ok()) {
    return Failure{query.error()};
  }
  Resetter reset(query.value());
  std::size_t count = 0;
  for (;;) {
    const int status = sqlite3_step(query.value());
    if (status == SQLITE_DONE) {
      return count;
    }
    if (status != SQLITE_ROW) {
      return failure("odczyt zgłoszeń");
    }
    StoredRegistration row;
    row.channel = columnText(query.value(), 0);
    row.checksum = columnText(query.value(), 1);
    row.receivedAt = sqlite3_column_int64(query.value(), 2);
    row.client = columnText(query.value(), 3);
    row.sender = columnText(query.value(), 4);
    if (sqlite3_column_type(query.value(), 5) != SQLITE_NULL) {
      row.declaredAt = sqlite3_column_int64(query.value(), 5);
    }
    visit(row);
    ++count;
  }
}

}  // namespace checksum_submit
