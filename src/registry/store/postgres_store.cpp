/*
 * Keeps registrations in PostgreSQL behind the Store interface, through one PgConnection held in
 * db_. open checks a serving database, migrates its schema and prepares named statements; every
 * later call reaches the session through connection(), which reconnects after a loss, at most once
 * per interval, and in between returns the remembered outage at once. Any failure goes through
 * failed(), which drops the session and remembers the first error; a successful read clears it,
 * and a write is cleared only by confirmed(), which treats a server warning as an unconfirmed
 * commit. figures and backupTo run their statements inside one repeatable-read transaction, so
 * every result comes from one snapshot.
 */
#include "registry/store/postgres_store.h"

#include <utility>

#include "registry/store/database_name.h"
#include "registry/store/postgres_schema.h"
#include "registry/store/store_backup.h"

namespace checksum_submit {

namespace {

using std::chrono::milliseconds;

// How often a lost database is tried again; calls in between fail at once.
constexpr milliseconds reconnectInterval{500};
// The server's batch: the commit's wait for the standby is cancelled after 4 s (a statement
// timeout does not reach it), and the connection given up 1.5 s later. With the writer's
// bound on waiting in its queue, no registration waits more than about 8 s.
constexpr milliseconds servingCancel{4000};
constexpr milliseconds servingGiveUp{5500};
// The other commands: an import's batch, a read, a row of a long listing.
constexpr milliseconds otherCancel{55'000};
constexpr milliseconds otherGiveUp{60'000};
// forEach and backupTo use it both as the bound on reaching the connection and as the stream's
// wait.
constexpr milliseconds rowWait{30'000};

// A registration of either channel as one row, in the columns of registrationFrom; the
// channel in the "C" collation, so that it sorts as in SQLite whatever the database's.
const std::string httpsRegistrations =
    "SELECT 'https' COLLATE \"C\" AS channel, checksum, received_at, client,"
    " NULL::text AS sender, NULL::bigint AS declared_at, id, NULL::text AS text"
    " FROM https_registrations";
const std::string smsRegistrations =
    "SELECT 'sms' COLLATE \"C\" AS channel, checksum, received_at, NULL::text AS client,"
    " sender, declared_at, id, text FROM sms_registrations";
// Column indexes in the SELECT order of httpsRegistrations and smsRegistrations; reordering either
// SELECT breaks registrationFrom.
enum RegistrationColumn { channel, checksum, receivedAt, client, sender, declaredAt, id, text };

// Reads one row of either channel. declaredAt is the only column tested for NULL, so an HTTPS row
// leaves it unset.
StoredRegistration registrationFrom(const PgRows& rows, int row) {
  StoredRegistration registration;
  registration.channel = rows.text(row, channel);
  registration.checksum = rows.text(row, checksum);
  registration.receivedAt = rows.integer(row, receivedAt);
  registration.client = rows.text(row, client);
  registration.sender = rows.text(row, sender);
  if (!rows.isNull(row, declaredAt)) {
    registration.declaredAt = rows.integer(row, declaredAt);
  }
  registration.text = rows.text(row, text);
  return registration;
}

// The statements of a connection, each given bound parameters only; the SQLite store's.
const std::pair<const char*, std::string> statements[] = {
    // A batch in one statement, its rows in the order given, so their ids are too.
    {"insert_https",
     "INSERT INTO https_registrations (checksum, received_at, client)"
     " SELECT c, r, a FROM unnest($1::text[], $2::bigint[], $3::text[])"
     " WITH ORDINALITY AS u (c, r, a, n) ORDER BY n"},
    // A declaration already kept (same sender, times and checksum) is left out.
    {"insert_sms",
     "INSERT INTO sms_registrations (checksum, received_at, declared_at, sender, text)"
     " SELECT c, r, d, s, t"
     " FROM unnest($1::text[], $2::bigint[], $3::bigint[], $4::text[], $5::text[])"
     " WITH ORDINALITY AS u (c, r, d, s, t, n) ORDER BY n ON CONFLICT DO NOTHING"},
    {"earliest_https",
     "SELECT received_at, client FROM https_registrations WHERE checksum = $1::text"
     " ORDER BY received_at, id LIMIT 1"},
    {"sms_of",
     "SELECT received_at, declared_at, sender FROM sms_registrations WHERE checksum = $1::text"
     " ORDER BY received_at, id"},
    {"every_registration",
     httpsRegistrations + " UNION ALL " + smsRegistrations + " ORDER BY received_at, channel, id"},
    {"totals",
     "SELECT https, sms, distinct_checksums,"
     " (SELECT min(t) FROM (SELECT min(received_at) AS t FROM https_registrations"
     "  UNION ALL SELECT min(received_at) FROM sms_registrations) AS firsts),"
     " (SELECT max(t) FROM (SELECT max(received_at) AS t FROM https_registrations"
     "  UNION ALL SELECT max(received_at) FROM sms_registrations) AS lasts)"
     " FROM registration_totals"},
    {"per_minute",
     "SELECT minute, sum(registrations) FROM registrations_per_minute WHERE minute >= $1::bigint"
     " GROUP BY minute ORDER BY minute"},
    {"per_second",
     "(SELECT received_at, count(*) FROM https_registrations WHERE received_at >= $1::bigint"
     "  GROUP BY received_at ORDER BY received_at)"
     " UNION ALL"
     " (SELECT received_at, count(*) FROM sms_registrations WHERE received_at >= $1::bigint"
     "  GROUP BY received_at ORDER BY received_at)"},
    {"late",
     "SELECT (SELECT coalesce(sum(registrations), 0) FROM registrations_per_minute"
     "  WHERE minute > $1::bigint - ($1::bigint % 60 + 60) % 60 AND channel = 'https')"
     " + (SELECT count(*) FROM https_registrations WHERE received_at > $1::bigint"
     "  AND received_at < $1::bigint - ($1::bigint % 60 + 60) % 60 + 60),"
     " (SELECT coalesce(sum(registrations), 0) FROM registrations_per_minute"
     "  WHERE minute > $1::bigint - ($1::bigint % 60 + 60) % 60 AND channel = 'sms')"
     " + (SELECT count(*) FROM sms_registrations WHERE received_at > $1::bigint"
     "  AND received_at < $1::bigint - ($1::bigint % 60 + 60) % 60 + 60)"},
    {"latest", "SELECT * FROM (" + httpsRegistrations +
                   " ORDER BY received_at DESC, id DESC LIMIT $1::bigint) AS https"
                   " UNION ALL SELECT * FROM (" +
                   smsRegistrations +
                   " ORDER BY received_at DESC, id DESC LIMIT $1::bigint) AS sms"
                   " ORDER BY received_at DESC, channel DESC, id DESC LIMIT $1::bigint"},
    {"insert_seal",
     "INSERT INTO seals (sealed_at, registrations, sha256)"
     " VALUES ($1::bigint, $2::bigint, $3::text)"},
    {"last_seal", "SELECT sealed_at, registrations, sha256 FROM seals ORDER BY id DESC LIMIT 1"},
    // For a copy: every row as kept, with its id.
    {"every_https",
     "SELECT id, checksum, received_at, client FROM https_registrations ORDER BY id"},
    {"every_sms",
     "SELECT id, checksum, received_at, declared_at, sender, text FROM sms_registrations"
     " ORDER BY id"},
    {"every_seal", "SELECT id, sealed_at, registrations, sha256 FROM seals ORDER BY id"},
};

// The server's start check: a primary whose commits wait for a synchronous standby.
Expected<void> checkServing(PgConnection& db, const std::string& shown,
                            const StoreOptions& options) {
  // One row: whether the server is in recovery, and the two settings that decide whether a commit
  // waits for a standby.
  auto settings = db.execute(
      "SELECT pg_is_in_recovery(), current_setting('synchronous_standby_names'),"
      " current_setting('synchronous_commit')",
      PgLimit::after(otherGiveUp));
  if (!settings.ok()) {
    return settings.failure();
  }
  const PgRows& row = settings.value();
  // "t" is PostgreSQL's text form of true. A standby is refused even with allowSingleDatabase,
  // since that flag is tested only after this check.
  if (row.text(0, 0) == "t") {
    return Failure{"baza " + shown +
                   " to serwer zapasowy (w trybie odtwarzania); serve zapisuje tylko do "
                   "serwera głównego"};
  }
  if (options.allowSingleDatabase) {
    return {};
  }
  std::string lacking;
  // An empty list of standby names means no commit waits for a standby, whatever
  // synchronous_commit says.
  if (row.text(0, 1).empty()) {
    lacking = "synchronous_standby_names jest puste";
  } else if (const std::string commit = row.text(0, 2);
             commit != "on" && commit != "remote_apply") {
    lacking = "synchronous_commit = " + commit + " zamiast on albo remote_apply";
  } else {
    return {};
  }
  return Failure{"baza " + shown + " nie czeka z zatwierdzeniem na serwer zapasowy (" + lacking +
                 "), więc jej awaria zgubiłaby przyjęte zgłoszenia; ustaw synchroniczny serwer "
                 "zapasowy albo uruchom serve z --allow-single-database, świadomie"};
}

}  // namespace

// db_ stays empty until open or connection() stores a prepared session in it.
PostgresStore::PostgresStore(std::string conninfo, std::string shown, StoreUse use)
    : conninfo_(std::move(conninfo)), shown_(std::move(shown)), use_(use) {}

PostgresStore::~PostgresStore() = default;

Expected<std::unique_ptr<Store>> PostgresStore::open(const std::string& uri, StoreUse use,
                                                     const StoreOptions& options) {
  // Every message built here uses this form, so the password never reaches an error.
  const std::string shown = shownDatabase(uri);
  const std::string cannotOpen = "nie można otworzyć bazy " + shown + ": ";
  std::unique_ptr<PostgresStore> store(
      new PostgresStore(boundedConnectionUri(uri, use != StoreUse::reading), shown, use));
  auto opened = PgConnection::connect(store->conninfo_);
  if (!opened.ok()) {
    return Failure{cannotOpen + opened.error()};
  }
  PgConnection& db = opened.value();
  if (use == StoreUse::serving) {
    // Runs before migration, so a standby or a primary without a synchronous standby is refused
    // before any schema is touched.
    if (auto usable = checkServing(db, shown, options); !usable.ok()) {
      return usable.failure();
    }
  }
  // mayCreate is false only for a reader, which refuses a database with no schema rather than
  // creating one.
  if (auto migrated = migratePostgres(db, use != StoreUse::reading); !migrated.ok()) {
    return Failure{cannotOpen + migrated.error()};
  }
  if (auto ready = store->prepareStatements(db, PgLimit::after(otherGiveUp)); !ready.ok()) {
    return Failure{cannotOpen + ready.error()};
  }
  // The session moves into the store only after every step has succeeded; on any earlier failure
  // it is dropped along with the unfinished store.
  store->db_.emplace(std::move(db));
  return std::unique_ptr<Store>(std::move(store));
}

Expected<void> PostgresStore::prepareStatements(PgConnection& db, PgLimit limit) {
  // Preparation uses a single deadline: the cancel time is moved out to the give-up time.
  limit.cancelAt = limit.giveUpAt;
  // A reader's transactions are read-only; recordSeal asks for a writing one itself.
  if (use_ == StoreUse::reading) {
    // Prepared statements and session settings belong to one session, so connection() calls this
    // again on each new connection.
    if (auto set = db.execute("SET default_transaction_read_only = on", limit); !set.ok()) {
      return set.failure();
    }
  }
  for (const auto& [name, sql] : statements) {
    if (auto prepared = db.prepare(name, sql, limit); !prepared.ok()) {
      // The first statement that fails to prepare stops the rest and becomes the failure.
      return prepared;
    }
  }
  return {};
}

// Hands out the current session while it is usable. After a loss, the first call past nextAttempt_
// reconnects; for example, with a failure at t, a call at t + 200 ms gets the stored outage and a
// call at t + 500 ms connects again.
Expected<PgConnection*> PostgresStore::connection(PgLimit limit) {
  if (db_ && db_->usable()) {
    return &*db_;
  }
  db_.reset();
  const auto now = PgClock::now();
  // outage_ is set only by failed(), so a session that became unusable with no failure recorded is
  // reconnected at once.
  if (outage_ && now < nextAttempt_) {
    return *outage_;
  }
  // Set before connecting, so a connect that fails also holds off the next attempt for a full
  // interval.
  nextAttempt_ = now + reconnectInterval;
  auto opened = PgConnection::connect(conninfo_);
  if (!opened.ok()) {
    return failed(opened.error());
  }
  if (auto ready = prepareStatements(opened.value(), limit); !ready.ok()) {
    return failed(ready.error());
  }
  db_.emplace(std::move(opened.value()));
  return &*db_;
}

// Only the first error's text is kept: every later failure returns that same message until a
// success clears outage_.
Failure PostgresStore::failed(const std::string& text) {
  // Whatever state the session was left in (a transaction begun, a cancel on its way), a
  // new one starts clean.
  db_.reset();
  nextAttempt_ = PgClock::now() + reconnectInterval;
  if (!outage_) {
    outage_ = Failure{"baza " + shown_ + ": " + text};
  }
  return *outage_;
}

// A commit whose wait for the standby is cancelled still commits on the primary, and PostgreSQL
// reports that with a warning. Any pending warning is therefore taken as an unconfirmed write, and
// its first text goes into the error.
Expected<void> PostgresStore::confirmed(PgConnection& db) {
  const auto warnings = db.takeWarnings();
  if (!warnings.empty()) {
    return failed("zapis niepotwierdzony (mógł zostać tylko na serwerze głównym): " +
                  warnings.front());
  }
  outage_.reset();
  return {};
}

PgLimit PostgresStore::writeLimit() const {
  const auto now = PgClock::now();
  // Serving: cancel after 4 s, give up at 5.5 s. Every other use: 55 s and 60 s. Each call reads
  // the clock, so each statement gets its own window.
  return use_ == StoreUse::serving ? PgLimit{now + servingCancel, now + servingGiveUp}
                                   : PgLimit{now + otherCancel, now + otherGiveUp};
}

PgLimit PostgresStore::readLimit() const {
  // Built from the give-up span alone, through PgLimit::after.
  return PgLimit::after(use_ == StoreUse::serving ? servingGiveUp : otherGiveUp);
}

Expected<PgRows> PostgresStore::run(const char* name, const std::vector<std::string>& parameters,
                                    PgLimit limit) {
  auto db = connection(limit);
  if (!db.ok()) {
    return db.failure();
  }
  // Drops warnings left by earlier statements, so confirmed() sees only those from this one.
  db.value()->takeWarnings();
  auto rows = db.value()->run(name, parameters, limit);
  if (!rows.ok()) {
    return failed(rows.error());
  }
  return rows;
}

// Like run, for plain SQL without parameters, and it does not clear warnings. A COMMIT sent
// through it therefore leaves its own warnings for confirmed().
Expected<PgRows> PostgresStore::execute(const char* sql, PgLimit limit) {
  auto db = connection(limit);
  if (!db.ok()) {
    return db.failure();
  }
  auto rows = db.value()->execute(sql, limit);
  if (!rows.ok()) {
    return failed(rows.error());
  }
  return rows;
}

Expected<std::size_t> PostgresStore::addHttps(const std::vector<HttpsRegistration>& registrations) {
  // One text array per column, with times in decimal, so the whole batch goes in one statement and
  // one implicit transaction.
  std::vector<std::string> checksums, times, clients;
  for (const HttpsRegistration& registration : registrations) {
    checksums.push_back(registration.checksum);
    times.push_back(std::to_string(registration.receivedAt));
    clients.push_back(registration.client);
  }
  auto added = run("insert_https", {textArray(checksums), textArray(times), textArray(clients)},
                   writeLimit());
  if (!added.ok()) {
    return added.failure();
  }
  if (auto sure = confirmed(*db_); !sure.ok()) {
    return sure.failure();
  }
  // insert_https has no conflict clause and a statement fails as a whole, so on success every
  // given row was inserted.
  return registrations.size();
}

Expected<SmsImportCounts> PostgresStore::addSms(const std::vector<SmsRegistration>& declarations) {
  std::vector<std::string> checksums, received, declared, senders, texts;
  for (const SmsRegistration& declaration : declarations) {
    checksums.push_back(declaration.checksum);
    received.push_back(std::to_string(declaration.receivedAt));
    declared.push_back(std::to_string(declaration.declaredAt));
    senders.push_back(declaration.sender);
    texts.push_back(declaration.text);
  }
  auto added = run("insert_sms",
                   {textArray(checksums), textArray(received), textArray(declared),
                    textArray(senders), textArray(texts)},
                   writeLimit());
  if (!added.ok()) {
    return added.failure();
  }
  if (auto sure = confirmed(*db_); !sure.ok()) {
    return sure.failure();
  }
  // changed() is the number of rows actually inserted; the rest were duplicates skipped by ON
  // CONFLICT DO NOTHING. For example, 5 given and 3 inserted yield {3, 2}.
  const auto count = static_cast<std::size_t>(added.value().changed());
  return SmsImportCounts{count, declarations.size() - count};
}

Expected<std::optional<HttpsRegistration>> PostgresStore::earliestHttps(
    const std::string& checksum) {
  auto found = run("earliest_https", {checksum}, readLimit());
  if (!found.ok()) {
    return found.failure();
  }
  // A successful read ends any recorded outage.
  outage_.reset();
  // No HTTPS registration of this checksum gives an empty optional; otherwise it is the earliest,
  // with ties broken by id.
  if (found.value().count() == 0) {
    return std::optional<HttpsRegistration>();
  }
  return std::optional<HttpsRegistration>(
      HttpsRegistration{checksum, found.value().integer(0, 0), found.value().text(0, 1)});
}

Expected<std::vector<SmsRegistration>> PostgresStore::smsRegistrations(
    const std::string& checksum) {
  auto found = run("sms_of", {checksum}, readLimit());
  if (!found.ok()) {
    return found.failure();
  }
  outage_.reset();
  std::vector<SmsRegistration> registrations;
  const PgRows& rows = found.value();
  for (int row = 0; row < rows.count(); ++row) {
    // The text stays empty because sms_of does not select it.
    registrations.push_back(SmsRegistration{
        checksum, rows.integer(row, 0), rows.integer(row, 1), rows.text(row, 2), {}});
  }
  return registrations;
}

namespace {

// Column 0 is the time and column 1 the count, as per_minute and per_second return them.
std::vector<TimeCount> timeCounts(const PgRows& rows) {
  std::vector<TimeCount> counts;
  for (int row = 0; row < rows.count(); ++row) {
    counts.push_back({rows.integer(row, 0), rows.integer(row, 1)});
  }
  return counts;
}

}  // namespace

Expected<StoreFigures> PostgresStore::figures(const FiguresWanted& wanted) {
  // One read-only snapshot for every statement below, so totals, minutes, late counts and the
  // latest rows agree. A failing statement goes through failed(), and dropping the session ends
  // the transaction.
  if (auto begun = execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", readLimit());
      !begun.ok()) {
    return begun.failure();
  }
  StoreFigures figures;
  auto totals = run("totals", {}, readLimit());
  if (!totals.ok()) {
    return totals.failure();
  }
  {
    const PgRows& row = totals.value();
    figures.https = row.integer(0, 0);
    figures.sms = row.integer(0, 1);
    figures.distinctChecksums = row.integer(0, 2);
    // Both are NULL while there is no registration.
    if (!row.isNull(0, 3)) {
      figures.firstReceivedAt = row.integer(0, 3);
      figures.lastReceivedAt = row.integer(0, 4);
    }
  }
  auto perMinute = run("per_minute", {std::to_string(wanted.minutesFrom)}, readLimit());
  if (!perMinute.ok()) {
    return perMinute.failure();
  }
  figures.perMinute = timeCounts(perMinute.value());
  // Rows are grouped per table, so a second can appear twice, once per channel; statsFrom adds
  // both.
  auto perSecond = run("per_second", {std::to_string(wanted.secondsFrom)}, readLimit());
  if (!perSecond.ok()) {
    return perSecond.failure();
  }
  figures.perSecond = timeCounts(perSecond.value());
  if (wanted.deadline) {
    // Counts the registrations after the deadline for each channel: whole minutes after the
    // deadline's minute come from registrations_per_minute, and rows of the deadline's own minute
    // come from the table. With deadline 125, the minute is 120 (the double modulo keeps that
    // floor for negative times too), so minutes from 180 on are summed, plus rows from 126 to 179.
    auto late = run("late", {std::to_string(*wanted.deadline)}, readLimit());
    if (!late.ok()) {
      return late.failure();
    }
    figures.late =
        LateCounts{*wanted.deadline, late.value().integer(0, 0), late.value().integer(0, 1)};
  }
  // Each table yields at most N newest, and the merge keeps N overall. On a tie in time, sms sorts
  // before https, then higher ids come first.
  auto latest = run("latest", {std::to_string(wanted.latest)}, readLimit());
  if (!latest.ok()) {
    return latest.failure();
  }
  for (int row = 0; row < latest.value().count(); ++row) {
    figures.latest.push_back(registrationFrom(latest.value(), row));
  }
  auto seal = run("last_seal", {}, readLimit());
  if (!seal.ok()) {
    return seal.failure();
  }
  // With no seal yet, lastSeal stays empty.
  if (seal.value().count() > 0) {
    figures.lastSeal =
        SealMark{seal.value().integer(0, 0), seal.value().integer(0, 1), seal.value().text(0, 2)};
  }
  if (auto ended = execute("COMMIT", readLimit()); !ended.ok()) {
    return ended.failure();
  }
  outage_.reset();
  return figures;
}

Expected<void> PostgresStore::recordSeal(const SealMark& seal) {
  // Writes need an explicit read-write transaction, because a reader's session defaults to
  // read-only transactions.
  if (auto begun = execute("BEGIN READ WRITE", writeLimit()); !begun.ok()) {
    return begun.failure();
  }
  auto inserted =
      run("insert_seal",
          {std::to_string(seal.sealedAt), std::to_string(seal.registrations), seal.sha256},
          writeLimit());
  if (!inserted.ok()) {
    return inserted.failure();
  }
  // The commit goes through execute, which leaves the synchronous-replication warning in place for
  // confirmed() to see.
  if (auto committed = execute("COMMIT", writeLimit()); !committed.ok()) {
    return committed.failure();
  }
  return confirmed(*db_);
}

Expected<std::size_t> PostgresStore::forEach(
    const std::function<void(const StoredRegistration&)>& visit) {
  // A single streamed statement: each row is turned into a registration and passed to visit as it
  // arrives, with rowWait as the wait for each row.
  auto db = connection(PgLimit::after(rowWait));
  if (!db.ok()) {
    return db.failure();
  }
  // One statement: one snapshot of both tables.
  auto listed = db.value()->stream("every_registration", {}, rowWait,
                                   [&](const PgRows& rows) { visit(registrationFrom(rows, 0)); });
  if (!listed.ok()) {
    return failed(listed.error());
  }
  outage_.reset();
  return listed;
}

Expected<void> PostgresStore::backupTo(const std::string& copyPath) {
  // The copy file is created before the database transaction begins, so a copy that cannot be
  // created leaves the database untouched.
  auto copy = SqliteCopy::create(copyPath);
  if (!copy.ok()) {
    return copy.failure();
  }
  if (auto begun = execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", readLimit());
      !begun.ok()) {
    return begun.failure();
  }
  std::optional<Failure> copyFailed;
  const auto keep = [&](Expected<void> added) {
    // Only the first copy error is kept; later rows are still streamed but their errors are
    // ignored.
    if (!added.ok() && !copyFailed) {
      copyFailed = added.failure();
    }
  };
  const std::pair<const char*, std::function<void(const PgRows&)>> tables[] = {
      {"every_https",
       [&](const PgRows& row) {
         keep(copy.value().addHttps(
             row.integer(0, 0),
             HttpsRegistration{row.text(0, 1), row.integer(0, 2), row.text(0, 3)}));
       }},
      {"every_sms",
       [&](const PgRows& row) {
         keep(copy.value().addSms(
             row.integer(0, 0),
             SmsRegistration{row.text(0, 1), row.integer(0, 2), row.integer(0, 3), row.text(0, 4),
                             row.text(0, 5)}));
       }},
      {"every_seal",
       [&](const PgRows& row) {
         keep(copy.value().addSeal(row.integer(0, 0),
                                   SealMark{row.integer(0, 1), row.integer(0, 2), row.text(0, 3)}));
       }},
  };
  // Rows are copied in id order with their ids, so the copy keeps the same ids as the database.
  for (const auto& [name, add] : tables) {
    auto db = connection(PgLimit::after(rowWait));
    if (!db.ok()) {
      return db.failure();
    }
    if (auto read = db.value()->stream(name, {}, rowWait, add); !read.ok()) {
      return failed(read.error());
    }
    // A copy error is noticed only after the whole table has been streamed, and it stops the
    // remaining tables.
    if (copyFailed) {
      return *copyFailed;
    }
  }
  if (auto ended = execute("COMMIT", readLimit()); !ended.ok()) {
    return ended.failure();
  }
  outage_.reset();
  // The copy is finished only after the snapshot transaction has committed.
  return copy.value().finish();
}

}  // namespace checksum_submit
