#include "registry/store/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "registry/store/store_backup.h"
#include "registry/store/store_files.h"
#include "registry/store/store_schema.h"

namespace checksum_submit {

namespace {

// Waits this long for another process (an import beside the server) to finish writing.
constexpr int busyTimeoutMs = 5000;
// Log pages past which a checkpoint is due: SQLite's own default.
constexpr int checkpointPages = 1000;

// SQLite's own busy timeout sleeps ever longer between tries (up to 100 ms), which would
// add that much to every answer queued behind an import's short transaction; this tries
// again each millisecond instead. `attempts` counts the tries so far, so about a
// millisecond each.
int waitForTheLock(void*, int attempts) {
  if (attempts >= busyTimeoutMs) {
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

// The first row `query` selects for `checksum` (bound as ?1), made into a value by `make`;
// nothing when there is none.
template <typename Row, typename Make>
Expected<std::optional<Row>> firstRow(sqlite3* db, sqlite3_stmt* query, const std::string& checksum,
                                      const char* doing, Make make) {
  Resetter reset(query);
  bindText(query, 1, checksum);
  const int status = sqlite3_step(query);
  if (status == SQLITE_DONE) {
    return std::optional<Row>();
  }
  if (status != SQLITE_ROW) {
    return failureOf(db, doing);
  }
  return std::optional<Row>(make(query));
}

// The (time, count) rows that `query` gives for times from `from` (bound as ?1) on.
Expected<std::vector<TimeCount>> timeCounts(sqlite3* db, sqlite3_stmt* query, std::int64_t from) {
  Resetter reset(query);
  sqlite3_bind_int64(query, 1, from);
  std::vector<TimeCount> counts;
  int status;
  while ((status = sqlite3_step(query)) == SQLITE_ROW) {
    counts.push_back({sqlite3_column_int64(query, 0), sqlite3_column_int64(query, 1)});
  }
  if (status != SQLITE_DONE) {
    return failureOf(db, "liczenie ostatnich zgłoszeń");
  }
  return counts;
}

// Refuses a database for the server whose pages are damaged or that can't be written to.
Expected<void> checkWritable(sqlite3* db, const std::string& path) {
  {
    auto check = prepare(db, "PRAGMA quick_check(1)");
    if (!check.ok()) {
      return Failure{"baza " + path + " jest uszkodzona: " + check.error()};
    }
    sqlite3_stmt* query = check.value().get();
    if (sqlite3_step(query) != SQLITE_ROW) {
      return Failure{"baza " + path + " jest uszkodzona: " + sqlite3_errmsg(db)};
    }
    if (std::string verdict = columnText(query, 0); verdict != "ok") {
      // SQLite's report runs over lines ("*** in database main ***", then the fault).
      std::replace(verdict.begin(), verdict.end(), '\n', ' ');
      return Failure{"baza " + path + " jest uszkodzona: " + verdict};
    }
  }
  // A real commit, so a folder or a log file it can't write to shows now. Setting the
  // schema version to what it is changes nothing but is written all the same.
  auto transaction = Transaction::write(db);
  auto written = transaction.ok() ? writeSchemaVersion(db) : transaction.failure();
  if (written.ok()) {
    written = transaction.value().commit();
  }
  if (!written.ok()) {
    return Failure{"nie można pisać do bazy " + path + ": " + written.error()};
  }
  return {};
}

}  // namespace

SqliteStore::SqliteStore(Connection db) : db_(std::move(db)) {}

SqliteStore::~SqliteStore() = default;

Expected<std::unique_ptr<Store>> SqliteStore::open(const std::string& path, StoreUse use) {
  const std::string cannotOpen = "nie można otworzyć bazy " + path + ": ";
  if (use != StoreUse::reading) {
    if (auto created = createPrivately(path); !created.ok()) {
      return Failure{cannotOpen + created.error()};
    }
  }
  // Nothing can change a database on read-only media: without a log beside it, it is read
  // as an unchanging file, which needs no shared-memory file either.
  const bool readOnlyMedium = use == StoreUse::reading && onReadOnlyFileSystem(path);
  const std::string name =
      readOnlyMedium ? fileUri(path, hasWriteAheadLog(path) ? "mode=ro" : "immutable=1") : path;
  auto opened = openConnection(
      name, readOnlyMedium ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE);
  if (!opened.ok()) {
    return Failure{cannotOpen + opened.error()};
  }
  std::unique_ptr<SqliteStore> store(new SqliteStore(std::move(opened.value())));
  sqlite3* db = store->db_.get();
  // A file it may not write to opens read-only without a word.
  if (use != StoreUse::reading && sqlite3_db_readonly(db, "main") == 1) {
    return Failure{"nie można pisać do bazy " + path + ": plik jest tylko do odczytu"};
  }
  sqlite3_busy_handler(db, waitForTheLock, nullptr);

  if (readOnlyMedium) {
    const auto current = schemaVersion(db);
    if (!current.ok()) {
      return Failure{cannotOpen + current.error()};
    }
    if (current.value() != storeSchemaVersion) {
      return Failure{cannotOpen + "na nośniku tylko do odczytu, a ma schemat w wersji " +
                     std::to_string(current.value()) + " (ten program czyta wersję " +
                     std::to_string(storeSchemaVersion) + ")"};
    }
  } else {
    if (auto mode = prepare(db, "PRAGMA journal_mode=WAL"); !mode.ok()) {
      return Failure{cannotOpen + mode.error()};
    } else if (sqlite3_step(mode.value().get()) != SQLITE_ROW ||
               columnText(mode.value().get(), 0) != "wal") {
      return failureOf(db, "nie można włączyć dziennika WAL");
    }
    if (auto done = execute(db, "PRAGMA synchronous=FULL"); !done.ok()) {
      return done.failure();
    }
    if (auto migrated = migrate(db); !migrated.ok()) {
      return migrated.failure();
    }
  }
  if (use == StoreUse::serving) {
    if (auto usable = checkWritable(db, path); !usable.ok()) {
      return usable.failure();
    }
    // In place of SQLite's checkpoint at the end of a commit, which the answers waiting for
    // that commit would wait for too: the log's size is noted, and checkpointIfDue acts.
    sqlite3_wal_hook(
        db,
        [](void* self, sqlite3*, const char*, int pages) {
          static_cast<SqliteStore*>(self)->logPages_ = pages;
          return SQLITE_OK;
        },
        store.get());
  }

  auto queries = prepareQueries(db);
  if (!queries.ok()) {
    return queries.failure();
  }
  store->queries_ = std::move(queries.value());
  return std::unique_ptr<Store>(std::move(store));
}

void SqliteStore::checkpointIfDue() {
  if (logPages_ < checkpointPages) {
    return;
  }
  logPages_ = 0;
  // Passive: it copies what no reader still needs and never waits for anyone. A failure
  // leaves the log as it was, to be folded in at the next try.
  sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

Expected<std::size_t> SqliteStore::addHttps(const std::vector<HttpsRegistration>& registrations) {
  auto transaction = Transaction::write(db_.get());
  if (!transaction.ok()) {
    return transaction.failure();
  }
  sqlite3_stmt* insert = queries_.insertHttps.get();
  for (const HttpsRegistration& registration : registrations) {
    Resetter reset(insert);
    bindText(insert, 1, registration.checksum);
    sqlite3_bind_int64(insert, 2, registration.receivedAt);
    bindText(insert, 3, registration.client);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      return failureOf(db_.get(), "zapis zgłoszenia");
    }
  }
  if (auto committed = transaction.value().commit(); !committed.ok()) {
    return committed.failure();
  }
  return registrations.size();
}

Expected<SmsImportCounts> SqliteStore::addSms(const std::vector<SmsRegistration>& declarations) {
  auto transaction = Transaction::write(db_.get());
  if (!transaction.ok()) {
    return transaction.failure();
  }
  sqlite3_stmt* insert = queries_.insertSms.get();
  SmsImportCounts counts;
  for (const SmsRegistration& declaration : declarations) {
    Resetter reset(insert);
    bindText(insert, 1, declaration.checksum);
    sqlite3_bind_int64(insert, 2, declaration.receivedAt);
    sqlite3_bind_int64(insert, 3, declaration.declaredAt);
    bindText(insert, 4, declaration.sender);
    bindText(insert, 5, declaration.text);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      return failureOf(db_.get(), "zapis zgłoszenia SMS");
    }
    if (sqlite3_changes(db_.get()) > 0) {
      ++counts.added;
    } else {
      ++counts.alreadyPresent;
    }
  }
  if (auto committed = transaction.value().commit(); !committed.ok()) {
    return committed.failure();
  }
  return counts;
}

Expected<std::optional<HttpsRegistration>> SqliteStore::earliestHttps(const std::string& checksum) {
  return firstRow<HttpsRegistration>(
      db_.get(), queries_.earliestHttps.get(), checksum, "odczyt zgłoszeń", [&](sqlite3_stmt* row) {
        return HttpsRegistration{checksum, sqlite3_column_int64(row, 0), columnText(row, 1)};
      });
}

Expected<std::vector<SmsRegistration>> SqliteStore::smsRegistrations(const std::string& checksum) {
  sqlite3_stmt* query = queries_.smsOf.get();
  Resetter reset(query);
  bindText(query, 1, checksum);
  std::vector<SmsRegistration> found;
  int status;
  while ((status = sqlite3_step(query)) == SQLITE_ROW) {
    found.push_back(SmsRegistration{checksum,
                                    sqlite3_column_int64(query, 0),
                                    sqlite3_column_int64(query, 1),
                                    columnText(query, 2),
                                    {}});
  }
  if (status != SQLITE_DONE) {
    return failureOf(db_.get(), "odczyt zgłoszeń SMS");
  }
  return found;
}

Expected<StoreFigures> SqliteStore::figures(const FiguresWanted& wanted) {
  auto snapshot = Transaction::read(db_.get());
  if (!snapshot.ok()) {
    return snapshot.failure();
  }
  StoreFigures figures;
  {
    sqlite3_stmt* query = queries_.totals.get();
    Resetter reset(query);
    if (sqlite3_step(query) != SQLITE_ROW) {
      return failureOf(db_.get(), "liczenie zgłoszeń");
    }
    figures.https = sqlite3_column_int64(query, 0);
    figures.sms = sqlite3_column_int64(query, 1);
    figures.distinctChecksums = sqlite3_column_int64(query, 2);
    // Both are NULL while there is no registration.
    if (sqlite3_column_type(query, 3) != SQLITE_NULL) {
      figures.firstReceivedAt = sqlite3_column_int64(query, 3);
      figures.lastReceivedAt = sqlite3_column_int64(query, 4);
    }
  }
  auto perMinute = timeCounts(db_.get(), queries_.perMinute.get(), wanted.minutesFrom);
  auto perSecond = timeCounts(db_.get(), queries_.perSecond.get(), wanted.secondsFrom);
  if (!perMinute.ok() || !perSecond.ok()) {
    return !perMinute.ok() ? perMinute.failure() : perSecond.failure();
  }
  figures.perMinute = std::move(perMinute.value());
  figures.perSecond = std::move(perSecond.value());
  if (wanted.deadline) {
    sqlite3_stmt* query = queries_.late.get();
    Resetter reset(query);
    sqlite3_bind_int64(query, 1, *wanted.deadline);
    if (sqlite3_step(query) != SQLITE_ROW) {
      return failureOf(db_.get(), "liczenie zgłoszeń po terminie");
    }
    figures.late = LateCounts{*wanted.deadline, sqlite3_column_int64(query, 0),
                              sqlite3_column_int64(query, 1)};
  }
  sqlite3_stmt* query = queries_.latest.get();
  Resetter reset(query);
  sqlite3_bind_int64(query, 1, static_cast<std::int64_t>(wanted.latest));
  int status;
  while ((status = sqlite3_step(query)) == SQLITE_ROW) {
    figures.latest.push_back(registrationFrom(query));
  }
  if (status != SQLITE_DONE) {
    return failureOf(db_.get(), "odczyt ostatnich zgłoszeń");
  }
  sqlite3_stmt* seal = queries_.lastSeal.get();
  Resetter resetSeal(seal);
  if ((status = sqlite3_step(seal)) == SQLITE_ROW) {
    figures.lastSeal =
        SealMark{sqlite3_column_int64(seal, 0), sqlite3_column_int64(seal, 1), columnText(seal, 2)};
  } else if (status != SQLITE_DONE) {
    return failureOf(db_.get(), "odczyt pieczęci");
  }
  return figures;
}

Expected<void> SqliteStore::recordSeal(const SealMark& seal) {
  auto transaction = Transaction::write(db_.get());
  if (!transaction.ok()) {
    return transaction.failure();
  }
  {
    sqlite3_stmt* query = queries_.insertSeal.get();
    Resetter reset(query);
    sqlite3_bind_int64(query, 1, seal.sealedAt);
    sqlite3_bind_int64(query, 2, seal.registrations);
    bindText(query, 3, seal.sha256);
    if (sqlite3_step(query) != SQLITE_DONE) {
      return failureOf(db_.get(), "zapis pieczęci");
    }
  }
  return transaction.value().commit();
}

Expected<std::size_t> SqliteStore::forEach(
    const std::function<void(const StoredRegistration&)>& visit) {
  sqlite3_stmt* query = queries_.everyRegistration.get();
  Resetter reset(query);
  std::size_t count = 0;
  for (;;) {
    const int status = sqlite3_step(query);
    if (status == SQLITE_DONE) {
      return count;
    }
    if (status != SQLITE_ROW) {
      return failureOf(db_.get(), "odczyt zgłoszeń");
    }
    visit(registrationFrom(query));
    ++count;
  }
}

Expected<void> SqliteStore::backupTo(const std::string& copyPath) {
  return copyDatabase(db_.get(), copyPath);
}

}  // namespace checksum_submit
