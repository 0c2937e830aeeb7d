#include "registry/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>

#include "common/file_source.h"
#include "util/text.h"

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

bool onReadOnlyFileSystem(const std::string& path) {
  struct statvfs status;
  return ::statvfs(path.c_str(), &status) == 0 && (status.f_flag & ST_RDONLY) != 0;
}

bool hasWriteAheadLog(const std::string& path) {
  struct stat status;
  return ::stat((path + "-wal").c_str(), &status) == 0 && status.st_size > 0;
}

// `path` as an SQLite URI ("file:..."), with the characters that end a URI's path escaped.
std::string fileUri(const std::string& path, std::string_view query) {
  std::string uri = "file:";
  for (char c : path) {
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

// Creates the database file readable by its owner only, whatever the umask; SQLite gives
// the journal files it makes beside it the same permissions.
Expected<void> createPrivately(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return errno == EEXIST ? Expected<void>() : Failure{fileErrorText("open", path, errno)};
  }
  ::close(fd);
  return {};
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

// A transaction that is rolled back when it ends uncommitted: a change that fails at any
// step keeps nothing of it, and a read's snapshot ends with it.
class Transaction {
 public:
  // Takes the write lock at once (BEGIN IMMEDIATE), so the busy timeout covers waiting for
  // another writer; a deferred transaction that needs the lock later could fail at once.
  static Expected<Transaction> write(sqlite3* db) {
    return begin(db, "BEGIN IMMEDIATE");
  }

  // Every query in it sees the same snapshot of the database, and in WAL mode it never
  // waits for a writer nor makes one wait.
  static Expected<Transaction> read(sqlite3* db) {
    return begin(db, "BEGIN");
  }

  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() {
    if (db_ != nullptr) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }

  // Makes the change durable. A failed COMMIT may leave the transaction open; it is
  // rolled back then like any other that was not committed.
  Expected<void> commit() {
    if (auto committed = execute(db_, "COMMIT"); !committed.ok()) {
      return committed;
    }
    db_ = nullptr;
    return {};
  }

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}

  static Expected<Transaction> begin(sqlite3* db, const char* sql) {
    if (auto begun = execute(db, sql); !begun.ok()) {
      return Failure{begun.error()};
    }
    return Transaction(db);
  }

  sqlite3* db_;  // null once ended
};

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

// The `user_version` that `query` ("PRAGMA user_version") reads, or -1 when it can't.
int schemaVersion(sqlite3_stmt* query) {
  Resetter reset(query);
  return sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int(query, 0) : -1;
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

using OwnedStatement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// `sql` prepared on `db` and stepped to its first row; fails with SQLite's text when it
// can't be prepared or gives no row.
// The registration in the current row of a query with everyRegistration_'s columns.
StoredRegistration registrationFrom(sqlite3_stmt* query) {
  StoredRegistration row;
  row.channel = columnText(query, 0);
  row.checksum = columnText(query, 1);
  row.receivedAt = sqlite3_column_int64(query, 2);
  row.client = columnText(query, 3);
  row.sender = columnText(query, 4);
  if (sqlite3_column_type(query, 5) != SQLITE_NULL) {
    row.declaredAt = sqlite3_column_int64(query, 5);
  }
  row.text = columnText(query, 7);
  return row;
}

Expected<OwnedStatement> firstRowOf(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  const int prepared = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  OwnedStatement statement(raw, sqlite3_finalize);
  if (prepared != SQLITE_OK || sqlite3_step(raw) != SQLITE_ROW) {
    return Failure{sqlite3_errmsg(db)};
  }
  return statement;
}

}  // namespace

std::vector<std::string> storeFiles(const std::string& path) {
  return {path, path + "-journal", path + "-wal", path + "-shm"};
}

void Store::Closer::operator()(sqlite3* db) const {
  // The last connection to close checkpoints the WAL into the database file.
  sqlite3_close(db);
}

void Store::Finalizer::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

Store::Store(sqlite3* db) : db_(db) {}

Store::~Store() = default;

Expected<std::unique_ptr<Store>> Store::open(const std::string& path, StoreUse use) {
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
  const int flags =
      (readOnlyMedium ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE) |
      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  sqlite3* db = nullptr;
  const int status = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (status != SQLITE_OK) {
    const std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(status);
    sqlite3_close(db);
    return Failure{cannotOpen + text};
  }
  std::unique_ptr<Store> store(new Store(db));
  // A file it may not write to opens read-only without a word.
  if (use != StoreUse::reading && sqlite3_db_readonly(db, "main") == 1) {
    return Failure{"nie można pisać do bazy " + path + ": plik jest tylko do odczytu"};
  }
  sqlite3_busy_handler(db, waitForTheLock, nullptr);

  if (readOnlyMedium) {
    auto version = store->prepare("PRAGMA user_version");
    if (!version.ok()) {
      return Failure{cannotOpen + version.error()};
    }
    const int current = schemaVersion(version.value().get());
    if (current != storeSchemaVersion) {
      return Failure{cannotOpen + "na nośniku tylko do odczytu, a ma schemat w wersji " +
                     std::to_string(current) + " (ten program czyta wersję " +
                     std::to_string(storeSchemaVersion) + ")"};
    }
  } else {
    if (auto mode = store->prepare("PRAGMA journal_mode=WAL"); !mode.ok()) {
      return Failure{cannotOpen + mode.error()};
    } else if (sqlite3_step(mode.value().get()) != SQLITE_ROW ||
               columnText(mode.value().get(), 0) != "wal") {
      return failureOf(db, "nie można włączyć dziennika WAL");
    }
    if (auto done = execute(db, "PRAGMA synchronous=FULL"); !done.ok()) {
      return Failure{done.error()};
    }
    if (auto migrated = store->migrate(); !migrated.ok()) {
      return Failure{migrated.error()};
    }
  }
  if (use == StoreUse::serving) {
    if (auto usable = store->checkWritable(path); !usable.ok()) {
      return Failure{usable.error()};
    }
    // In place of SQLite's checkpoint at the end of a commit, which the answers waiting for
    // that commit would wait for too: the log's size is noted, and checkpointIfDue acts.
    sqlite3_wal_hook(
        db,
        [](void* self, sqlite3*, const char*, int pages) {
          static_cast<Store*>(self)->logPages_ = pages;
          return SQLITE_OK;
        },
        store.get());
  }

  // Prepared once the tables exist, and kept for the life of the connection.
  const std::pair<Statement Store::*, const char*> statements[] = {
      {&Store::insertHttps_,
       "INSERT INTO https_registrations (checksum, received_at, client) VALUES (?1, ?2, ?3)"},
      {&Store::insertSms_,
       "INSERT OR IGNORE INTO sms_registrations"
       " (checksum, received_at, declared_at, sender, text) VALUES (?1, ?2, ?3, ?4, ?5)"},
      {&Store::earliestHttps_,
       "SELECT received_at, client FROM https_registrations WHERE checksum = ?1"
       " ORDER BY received_at, id LIMIT 1"},
      {&Store::earliestSms_,
       "SELECT received_at, declared_at, sender FROM sms_registrations WHERE checksum = ?1"
       " ORDER BY received_at, id LIMIT 1"},
      {&Store::everyRegistration_,
       "SELECT 'https', checksum, received_at, client, NULL, NULL, id, NULL"
       " FROM https_registrations"
       " UNION ALL"
       " SELECT 'sms', checksum, received_at, NULL, sender, declared_at, id, text"
       " FROM sms_registrations"
       " ORDER BY 3, 1, 7"},
      // min() and max() alone over an indexed column read one end of the index; count(*)
      // reads the smallest index, the one on received_at.
      {&Store::totals_,
       "SELECT (SELECT count(*) FROM https_registrations),"
       " (SELECT count(*) FROM sms_registrations),"
       " (SELECT min(t) FROM (SELECT min(received_at) AS t FROM https_registrations"
       "  UNION ALL SELECT min(received_at) FROM sms_registrations)),"
       " (SELECT max(t) FROM (SELECT max(received_at) AS t FROM https_registrations"
       "  UNION ALL SELECT max(received_at) FROM sms_registrations))"},
      // Both checksum indexes read in order and merged, without a temporary table of
      // every checksum.
      {&Store::distinctChecksums_,
       "SELECT count(*) FROM (SELECT checksum FROM https_registrations"
       " UNION SELECT checksum FROM sms_registrations ORDER BY 1)"},
      // Grouped by the indexed column itself, each channel's rows come in the index's order
      // and are counted without sorting them; the minutes are made of the seconds after.
      {&Store::perSecond_,
       "SELECT received_at, count(*) FROM https_registrations WHERE received_at >= ?1"
       " GROUP BY received_at"
       " UNION ALL"
       " SELECT received_at, count(*) FROM sms_registrations WHERE received_at >= ?1"
       " GROUP BY received_at"},
      // The newest of each channel from the end of its index, then the newest of those; the
      // columns of everyRegistration_.
      {&Store::latest_,
       "SELECT * FROM (SELECT 'https', checksum, received_at, client, NULL, NULL, id, NULL"
       " FROM https_registrations ORDER BY received_at DESC, id DESC LIMIT ?1)"
       " UNION ALL"
       " SELECT * FROM (SELECT 'sms', checksum, received_at, NULL, sender, declared_at, id, text"
       " FROM sms_registrations ORDER BY received_at DESC, id DESC LIMIT ?1)"
       " ORDER BY 3 DESC, 1 DESC, 7 DESC LIMIT ?1"},
  };
  for (const auto& [member, sql] : statements) {
    auto statement = store->prepare(sql);
    if (!statement.ok()) {
      return Failure{statement.error()};
    }
    (*store).*member = std::move(statement.value());
  }
  return store;
}

Expected<Store::Statement> Store::prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK) {
    return failureOf(db_.get(), "zapytanie");
  }
  return Statement(statement);
}

Expected<void> Store::migrate() {
  auto version = prepare("PRAGMA user_version");
  if (!version.ok()) {
    return Failure{version.error()};
  }
  // An up-to-date database is only read, so verify and export never wait for the writer.
  if (schemaVersion(version.value().get()) == storeSchemaVersion) {
    return {};
  }
  auto transaction = Transaction::write(db_.get());
  if (!transaction.ok()) {
    return Failure{transaction.error()};
  }
  // Read again under the write lock: another process may have migrated meanwhile.
  const int current = schemaVersion(version.value().get());
  if (current < 0) {
    return failureOf(db_.get(), "odczyt wersji schematu");
  }
  if (current > storeSchemaVersion) {
    return Failure{"baza danych ma schemat w wersji " + std::to_string(current) +
                   ", nowszej niż znana temu programowi (" + std::to_string(storeSchemaVersion) +
                   ")"};
  }
  for (int step = current; step < storeSchemaVersion; ++step) {
    if (auto done = execute(db_.get(), migrations[step]); !done.ok()) {
      return done;
    }
  }
  if (current < storeSchemaVersion) {
    // PRAGMA takes no bound parameters; the value is our own constant.
    const std::string setVersion = "PRAGMA user_version=" + std::to_string(storeSchemaVersion);
    if (auto done = execute(db_.get(), setVersion.c_str()); !done.ok()) {
      return done;
    }
  }
  return transaction.value().commit();
}

Expected<void> Store::checkWritable(const std::string& path) {
  {
    auto check = prepare("PRAGMA quick_check(1)");
    if (!check.ok()) {
      return Failure{"baza " + path + " jest uszkodzona: " + check.error()};
    }
    sqlite3_stmt* query = check.value().get();
    if (sqlite3_step(query) != SQLITE_ROW) {
      return Failure{"baza " + path + " jest uszkodzona: " + sqlite3_errmsg(db_.get())};
    }
    if (std::string verdict = columnText(query, 0); verdict != "ok") {
      // SQLite's report runs over lines ("*** in database main ***", then the fault).
      std::replace(verdict.begin(), verdict.end(), '\n', ' ');
      return Failure{"baza " + path + " jest uszkodzona: " + verdict};
    }
  }
  // A real commit, so a folder or a log file it can't write to shows now. Setting the
  // schema version to what it is changes nothing but is written all the same.
  auto transaction = Transaction::write(db_.get());
  const std::string setVersion = "PRAGMA user_version=" + std::to_string(storeSchemaVersion);
  auto written = transaction.ok() ? execute(db_.get(), setVersion.c_str())
                                  : Expected<void>(Failure{transaction.error()});
  if (written.ok()) {
    written = transaction.value().commit();
  }
  if (!written.ok()) {
    return Failure{"nie można pisać do bazy " + path + ": " + written.error()};
  }
  return {};
}

void Store::checkpointIfDue() {
  if (logPages_ < checkpointPages) {
    return;
  }
  logPages_ = 0;
  // Passive: it copies what no reader still needs and never waits for anyone. A failure
  // leaves the log as it was, to be folded in at the next try.
  sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

Expected<std::size_t> Store::addHttps(const std::vector<HttpsRegistration>& registrations) {
  auto transaction = Transaction::write(db_.get());
  if (!transaction.ok()) {
    return Failure{transaction.error()};
  }
  sqlite3_stmt* insert = insertHttps_.get();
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
    return Failure{committed.error()};
  }
  return registrations.size();
}

Expected<SmsImportCounts> Store::addSms(const std::vector<SmsRegistration>& declarations) {
  auto transaction = Transaction::write(db_.get());
  if (!transaction.ok()) {
    return Failure{transaction.error()};
  }
  sqlite3_stmt* insert = insertSms_.get();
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
    return Failure{committed.error()};
  }
  return counts;
}

Expected<std::optional<HttpsRegistration>> Store::earliestHttps(const std::string& checksum) {
  return firstRow<HttpsRegistration>(
      db_.get(), earliestHttps_.get(), checksum, "odczyt zgłoszeń", [&](sqlite3_stmt* row) {
        return HttpsRegistration{checksum, sqlite3_column_int64(row, 0), columnText(row, 1)};
      });
}

Expected<std::optional<SmsRegistration>> Store::earliestSms(const std::string& checksum) {
  return firstRow<SmsRegistration>(db_.get(), earliestSms_.get(), checksum, "odczyt zgłoszeń SMS",
                                   [&](sqlite3_stmt* row) {
                                     return SmsRegistration{checksum,
                                                            sqlite3_column_int64(row, 0),
                                                            sqlite3_column_int64(row, 1),
                                                            columnText(row, 2),
                                                            {}};
                                   });
}

Expected<StoreFigures> Store::figures(std::int64_t since, std::size_t latest) {
  auto snapshot = Transaction::read(db_.get());
  if (!snapshot.ok()) {
    return Failure{snapshot.error()};
  }
  StoreFigures figures;
  {
    sqlite3_stmt* query = totals_.get();
    Resetter reset(query);
    if (sqlite3_step(query) != SQLITE_ROW) {
      return failureOf(db_.get(), "liczenie zgłoszeń");
    }
    figures.https = sqlite3_column_int64(query, 0);
    figures.sms = sqlite3_column_int64(query, 1);
    // Both are NULL while there is no registration.
    if (sqlite3_column_type(query, 2) != SQLITE_NULL) {
      figures.firstReceivedAt = sqlite3_column_int64(query, 2);
      figures.lastReceivedAt = sqlite3_column_int64(query, 3);
    }
  }
  {
    sqlite3_stmt* query = distinctChecksums_.get();
    Resetter reset(query);
    if (sqlite3_step(query) != SQLITE_ROW) {
      return failureOf(db_.get(), "liczenie sum kontrolnych");
    }
    figures.distinctChecksums = sqlite3_column_int64(query, 0);
  }
  {
    sqlite3_stmt* query = perSecond_.get();
    Resetter reset(query);
    sqlite3_bind_int64(query, 1, since);
    int status;
    while ((status = sqlite3_step(query)) == SQLITE_ROW) {
      figures.perSecond.push_back({sqlite3_column_int64(query, 0), sqlite3_column_int64(query, 1)});
    }
    if (status != SQLITE_DONE) {
      return failureOf(db_.get(), "liczenie ostatnich zgłoszeń");
    }
  }
  sqlite3_stmt* query = latest_.get();
  Resetter reset(query);
  sqlite3_bind_int64(query, 1, static_cast<std::int64_t>(latest));
  int status;
  while ((status = sqlite3_step(query)) == SQLITE_ROW) {
    figures.latest.push_back(registrationFrom(query));
  }
  if (status != SQLITE_DONE) {
    return failureOf(db_.get(), "odczyt ostatnich zgłoszeń");
  }
  return figures;
}

Expected<std::size_t> Store::forEach(const std::function<void(const StoredRegistration&)>& visit) {
  sqlite3_stmt* query = everyRegistration_.get();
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

Expected<Store::Connection> Store::openCopy(const std::string& path, int flags,
                                            const std::string& context) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw,
                                     flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
  Connection connection(raw);
  if (opened != SQLITE_OK) {
    return Failure{context + (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(opened))};
  }
  return connection;
}

Expected<void> Store::backupTo(const std::string& copyPath) {
  const std::string cannotCopy = "nie można zapisać kopii " + copyPath + ": ";
  auto opened = openCopy(copyPath, SQLITE_OPEN_READWRITE, cannotCopy);
  if (!opened.ok()) {
    return Failure{opened.error()};
  }
  const Connection copy = std::move(opened.value());
  // Every page in one step: one read transaction here, so the copy is a single moment's
  // state, and in WAL mode the server's commits go on meanwhile. That transaction waits for
  // a busy database through this connection's busy handler, as any read here does.
  sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", db_.get(), "main");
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

Expected<RegistrationCounts> Store::checkCopy(const std::string& path) {
  const std::string cannotCheck = "nie można sprawdzić kopii " + path + ": ";
  auto opened = openCopy(path, SQLITE_OPEN_READONLY, cannotCheck);
  if (!opened.ok()) {
    return Failure{opened.error()};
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
