#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "util/expected.h"

struct sqlite3;
struct sqlite3_stmt;

namespace checksum_submit {

struct ConnectionCloser {
  void operator()(sqlite3* db) const;
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const;
};

// An open database connection, closed when it goes.
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
// A prepared statement, finalized when it goes; it must go before its connection.
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Opens the database `name` (a path, or a "file:" URI with SQLITE_OPEN_URI) with `flags`
// (read-only or read-write, and whether to create it), one thread at a time and with
// extended result codes. Fails with SQLite's text.
Expected<Connection> openConnection(const std::string& name, int flags);

// `path` as an SQLite URI ("file:...?query"), with the characters that end a URI's path
// escaped.
std::string fileUri(const std::string& path, std::string_view query);

// The text of a failed step `doing`, with SQLite's last error on `db`.
Failure failureOf(sqlite3* db, const std::string& doing);

// Runs `sql`, which returns no rows; fails with failureOf.
Expected<void> execute(sqlite3* db, const char* sql);

// `sql` prepared on `db` to be kept for the connection's life; fails with failureOf.
Expected<Statement> prepare(sqlite3* db, const char* sql);

// `sql` prepared on `db` and stepped to its first row; fails with SQLite's text when it
// can't be prepared or gives no row.
Expected<Statement> firstRowOf(sqlite3* db, const char* sql);

// Column `column` of the current row as text; empty for NULL.
std::string columnText(sqlite3_stmt* statement, int column);

// Binds a copy of `text` to parameter `index` (from 1).
void bindText(sqlite3_stmt* statement, int index, const std::string& text);

// A transaction that is rolled back when it ends uncommitted: a change that fails at any
// step keeps nothing of it, and a read's snapshot ends with it.
class Transaction {
 public:
  // Takes the write lock at once (BEGIN IMMEDIATE), so the busy timeout covers waiting for
  // another writer; a deferred transaction that needs the lock later could fail at once.
  static Expected<Transaction> write(sqlite3* db);

  // Every query in it sees the same snapshot of the database, and in WAL mode it never
  // waits for a writer nor makes one wait.
  static Expected<Transaction> read(sqlite3* db);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // Makes the change durable. A failed COMMIT may leave the transaction open; it is
  // rolled back then like any other that was not committed.
  Expected<void> commit();

 private:
  explicit Transaction(sqlite3* db);
  static Expected<Transaction> begin(sqlite3* db, const char* sql);

  sqlite3* db_;  // null once ended
};

// Leaves a statement ready for its next use on every way out of a function.
class Resetter {
 public:
  explicit Resetter(sqlite3_stmt* statement) : statement_(statement) {}
  Resetter(const Resetter&) = delete;
  Resetter& operator=(const Resetter&) = delete;
  ~Resetter();

 private:
  sqlite3_stmt* statement_;
};

}  // namespace checksum_submit
