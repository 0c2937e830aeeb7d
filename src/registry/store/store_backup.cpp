/*
 * Makes and checks standalone SQLite copies of a registry database. copyDatabase takes a live
 * connection's whole database through SQLite's backup API and then switches the copy to DELETE
 * journal mode. checkDatabaseCopy opens such a file read-only, runs integrity_check, insists on
 * DELETE mode and counts both registration tables. SqliteCopy serves other engines instead: create
 * migrates an empty file, prepares three inserts and opens one write transaction, each add call
 * inserts a row under the id it is given, and finish commits them all at once.
 */
#include "registry/store/store_backup.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "registry/store/store_schema.h"

namespace checksum_submit {

Expected<void> copyDatabase(sqlite3* db, const std::string& copyPath) {
  const std::string cannotCopy = "nie można zapisać kopii " + copyPath + ": ";
  auto opened = openConnection(copyPath, SQLITE_OPEN_READWRITE);
  if (!opened.ok()) {
    return Failure{cannotCopy + opened.error()};
  }
  const Connection copy = std::move(opened.value());
  // Every page in one step: one read transaction here, so the copy is a single moment's
  // state, and in WAL mode the server's commits go on meanwhile. That transaction waits for
  // a busy database through the source connection's busy handler, as any read there does.
  sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", db, "main");
  if (backup == nullptr) {
    return Failure{cannotCopy + sqlite3_errmsg(copy.get())};
  }
  // Asking for -1 pages copies everything in this one call, so the source is read in a single read
  // transaction rather than in pieces with commits in between.
  const int stepped = sqlite3_backup_step(backup, -1);
  // A failed step that can be retried (busy, locked) leaves no error for finish to report.
  if (const int finished = sqlite3_backup_finish(backup);
      stepped != SQLITE_DONE || finished != SQLITE_OK) {
    // When finish reports OK but the step stopped short, the step's own code is turned into text
    // with sqlite3_errstr.
    return Failure{cannotCopy +
                   (finished != SQLITE_OK ? sqlite3_errmsg(copy.get()) : sqlite3_errstr(stepped))};
  }
  // The copied header still names WAL, the source's mode: this connection reads it and
  // takes up WAL, and switching to DELETE folds that log in and rewrites the header.
  auto mode = firstRowOf(copy.get(), "PRAGMA journal_mode=DELETE");
  if (!mode.ok()) {
    return Failure{cannotCopy + mode.error()};
  }
  if (const std::string now = columnText(mode.value().get(), 0); now != "delete") {
    return Failure{cannotCopy + "dziennik w trybie " + now + " zamiast delete"};
  }
  return {};
}

Expected<RegistrationCounts> checkDatabaseCopy(const std::string& path) {
  const std::string cannotCheck = "nie można sprawdzić kopii " + path + ": ";
  // Read-only, so the check never changes the file it judges.
  auto opened = openConnection(path, SQLITE_OPEN_READONLY);
  if (!opened.ok()) {
    return Failure{cannotCheck + opened.error()};
  }
  const Connection copy = std::move(opened.value());
  const std::string damaged = "kopia " + path + " jest uszkodzona: ";
  // The full check, unlike the server's quick_check(1). Only its first row is read: "ok" when
  // every page is whole, otherwise the first report.
  auto verdict = firstRowOf(copy.get(), "PRAGMA integrity_check");
  if (!verdict.ok()) {
    return Failure{damaged + verdict.error()};
  }
  if (std::string text = columnText(verdict.value().get(), 0); text != "ok") {
    // SQLite's report runs over lines.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return Failure{damaged + text};
  }
  auto mode = firstRowOf(copy.get(), "PRAGMA journal_mode");
  if (!mode.ok()) {
    return Failure{cannotCheck + mode.error()};
  }
  // A copy still in WAL mode could not be read whole without its log file, so an offline verify
  // could not rely on it.
  if (const std::string now = columnText(mode.value().get(), 0); now != "delete") {
    return Failure{"kopia " + path + " potrzebuje dziennika obok siebie: tryb " + now};
  }
  // One statement reads both counts, so they describe the same state of the copy.
  auto counts = firstRowOf(copy.get(),
                           "SELECT (SELECT count(*) FROM https_registrations),"
                           " (SELECT count(*) FROM sms_registrations)");
  if (!counts.ok()) {
    return Failure{cannotCheck + counts.error()};
  }
  return RegistrationCounts{
      static_cast<std::size_t>(sqlite3_column_int64(counts.value().get(), 0)),
      static_cast<std::size_t>(sqlite3_column_int64(counts.value().get(), 1))};
}

Expected<SqliteCopy> SqliteCopy::create(const std::string& path) {
  const std::string cannotCopy = "nie można zapisać kopii " + path + ": ";
  auto opened = openConnection(path, SQLITE_OPEN_READWRITE);
  if (!opened.ok()) {
    return Failure{cannotCopy + opened.error()};
  }
  // The connection moves into the copy first, so every later early return closes it along with the
  // copy.
  SqliteCopy copy(path, std::move(opened.value()));
  sqlite3* db = copy.db_.get();
  // Gives the empty file today's schema, which includes the triggers that count rows as they are
  // inserted.
  if (auto migrated = migrate(db); !migrated.ok()) {
    return Failure{cannotCopy + migrated.error()};
  }
  // The ids are bound explicitly as ?1, so each row keeps the id it had in the source, and the
  // copy lists rows in the same order.
  const std::pair<Statement SqliteCopy::*, const char*> statements[] = {
      {&SqliteCopy::insertHttps_,
       "INSERT INTO https_registrations (id, checksum, received_at, client)"
       " VALUES (?1, ?2, ?3, ?4)"},
      {&SqliteCopy::insertSms_,
       "INSERT INTO sms_registrations (id, checksum, received_at, declared_at, sender, text)"
       " VALUES (?1, ?2, ?3, ?4, ?5, ?6)"},
      {&SqliteCopy::insertSeal_,
       "INSERT INTO seals (id, sealed_at, registrations, sha256) VALUES (?1, ?2, ?3, ?4)"},
  };
  for (const auto& [member, sql] : statements) {
    auto statement = prepare(db, sql);
    if (!statement.ok()) {
      return Failure{cannotCopy + statement.error()};
    }
    copy.*member = std::move(statement.value());
  }
  // Begun only after all three statements are prepared, so a failed prepare never leaves a
  // transaction open.
  auto transaction = Transaction::write(db);
  if (!transaction.ok()) {
    return Failure{cannotCopy + transaction.error()};
  }
  copy.transaction_.emplace(std::move(transaction.value()));
  return copy;
}

Failure SqliteCopy::failed(const std::string& doing) const {
  // Prefixes SQLite's report with the copy's path, so the caller can tell which file failed.
  return Failure{"nie można zapisać kopii " + path_ + ": " + failureOf(db_.get(), doing).text};
}

Expected<void> SqliteCopy::addHttps(std::int64_t id, const HttpsRegistration& registration) {
  sqlite3_stmt* insert = insertHttps_.get();
  Resetter reset(insert);
  sqlite3_bind_int64(insert, 1, id);
  bindText(insert, 2, registration.checksum);
  sqlite3_bind_int64(insert, 3, registration.receivedAt);
  bindText(insert, 4, registration.client);
  if (sqlite3_step(insert) != SQLITE_DONE) {
    return failed("zapis zgłoszenia");
  }
  return {};
}

Expected<void> SqliteCopy::addSms(std::int64_t id, const SmsRegistration& declaration) {
  sqlite3_stmt* insert = insertSms_.get();
  Resetter reset(insert);
  sqlite3_bind_int64(insert, 1, id);
  bindText(insert, 2, declaration.checksum);
  sqlite3_bind_int64(insert, 3, declaration.receivedAt);
  sqlite3_bind_int64(insert, 4, declaration.declaredAt);
  bindText(insert, 5, declaration.sender);
  bindText(insert, 6, declaration.text);
  if (sqlite3_step(insert) != SQLITE_DONE) {
    return failed("zapis zgłoszenia SMS");
  }
  return {};
}

Expected<void> SqliteCopy::addSeal(std::int64_t id, const SealMark& seal) {
  sqlite3_stmt* insert = insertSeal_.get();
  Resetter reset(insert);
  sqlite3_bind_int64(insert, 1, id);
  sqlite3_bind_int64(insert, 2, seal.sealedAt);
  sqlite3_bind_int64(insert, 3, seal.registrations);
  bindText(insert, 4, seal.sha256);
  if (sqlite3_step(insert) != SQLITE_DONE) {
    return failed("zapis pieczęci");
  }
  return {};
}

Expected<void> SqliteCopy::finish() {
  // transaction_ is always engaged here. The constructor is private, and create returns a copy
  // only after it has emplaced the transaction.
  if (auto committed = transaction_->commit(); !committed.ok()) {
    return Failure{"nie można zapisać kopii " + path_ + ": " + committed.error()};
  }
  return {};
}

}  // namespace checksum_submit
