#include "registry/store/store_backup.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "registry/store/store_sqlite.h"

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
  const int stepped = sqlite3_backup_step(backup, -1);
  // A failed step that can be retried (busy, locked) leaves no error for finish to report.
  if (const int finished = sqlite3_backup_finish(backup);
      stepped != SQLITE_DONE || finished != SQLITE_OK) {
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
  auto opened = openConnection(path, SQLITE_OPEN_READONLY);
  if (!opened.ok()) {
    return Failure{cannotCheck + opened.error()};
  }
  const Connection copy = std::move(opened.value());
  const std::string damaged = "kopia " + path + " jest uszkodzona: ";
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
  if (const std::string now = columnText(mode.value().get(), 0); now != "delete") {
    return Failure{"kopia " + path + " potrzebuje dziennika obok siebie: tryb " + now};
  }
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

}  // namespace checksum_submit
