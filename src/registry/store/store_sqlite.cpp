/*
 * Wraps the SQLite C API in owning handles and small helpers that turn result codes into Failure
 * values. Connection and Statement are unique_ptrs whose deleters close or finalize, so each error
 * path releases what it opened. Transaction runs BEGIN or BEGIN IMMEDIATE and rolls back in its
 * destructor unless commit has cleared its handle. Resetter resets and unbinds a statement on
 * scope exit, so a persistent statement from prepare can be reused. Statements made here must be
 * destroyed before the connection they were prepared on.
 */
#include "registry/store/store_sqlite.h"

#include <sqlite3.h>

#include <utility>

#include "util/text.h"

namespace checksum_submit {

void ConnectionCloser::operator()(sqlite3* db) const {
  // The last connection to close checkpoints the WAL into the database file.
  sqlite3_close(db);
}

void StatementFinalizer::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

Expected<Connection> openConnection(const std::string& name, int flags) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(name.c_str(), &raw,
                                     flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
  // Wrapped before the result is checked: sqlite3_open_v2 can hand back a connection even when it
  // fails, and this closes it on the error path too.
  Connection connection(raw);
  if (opened != SQLITE_OK) {
    // raw is null only when SQLite could not allocate a connection, so the text then comes from
    // the result code alone.
    return Failure{raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)};
  }
  return connection;
}

std::string fileUri(const std::string& path, std::string_view query) {
  std::string uri = "file:";
  for (char c : path) {
    // These characters would end the path or be decoded when SQLite reads the URI, so each is
    // written as a percent escape instead.
    if (c == '%' || c == '?' || c == '#') {
      appendPercentEscape(uri, static_cast<unsigned char>(c));
    } else {
      uri += c;
    }
  }
  uri += '?';
  uri += query;
  return uri;
}

Failure failureOf(sqlite3* db, const std::string& doing) {
  return Failure{"baza danych: " + doing + ": " + sqlite3_errmsg(db)};
}

Expected<void> execute(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return failureOf(db, sql);
  }
  return {};
}

Expected<Statement> prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused for a long time.
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK) {
    return failureOf(db, "zapytanie");
  }
  return Statement(statement);
}

Expected<Statement> firstRowOf(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  const int prepared = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  // Wrapped before the checks so the statement is finalized on every failure as well.
  Statement statement(raw);
  if (prepared != SQLITE_OK || sqlite3_step(raw) != SQLITE_ROW) {
    return Failure{sqlite3_errmsg(db)};
  }
  return statement;
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text == nullptr
             ? std::string()
             : std::string(reinterpret_cast<const char*>(text),
                           static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `text` may go before the statement is
  // stepped; the explicit length keeps embedded null bytes.
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

Expected<Transaction> Transaction::write(sqlite3* db) {
  return begin(db, "BEGIN IMMEDIATE");
}

Expected<Transaction> Transaction::read(sqlite3* db) {
  return begin(db, "BEGIN");
}

Transaction::Transaction(sqlite3* db) : db_(db) {}

// The source's handle is nulled so only the moved-to transaction rolls back.
Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  if (db_ != nullptr) {
    // A destructor can report nothing, so the result of ROLLBACK is not checked.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

Expected<void> Transaction::commit() {
  // On failure db_ stays set, so the destructor still rolls the transaction back.
  if (auto committed = execute(db_, "COMMIT"); !committed.ok()) {
    return committed;
  }
  db_ = nullptr;
  return {};
}

Expected<Transaction> Transaction::begin(sqlite3* db, const char* sql) {
  if (auto begun = execute(db, sql); !begun.ok()) {
    return begun.failure();
  }
  return Transaction(db);
}

Resetter::~Resetter() {
  // Reset first so the statement holds no row or lock, then clear so the next use starts with
  // every parameter NULL.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

}  // namespace checksum_submit
