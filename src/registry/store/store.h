#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "registry/store/registration.h"
#include "registry/store/store_queries.h"
#include "registry/store/store_sqlite.h"
#include "util/expected.h"

namespace checksum_submit {

// Registrations received in one second of Unix time, or in the minute that begins then.
struct TimeCount {
  std::int64_t time = 0;
  std::int64_t count = 0;
};

// The registrations of each channel received after a deadline.
struct LateCounts {
  std::int64_t deadline = 0;  // Unix time
  std::int64_t https = 0;
  std::int64_t sms = 0;
};

// What Store::figures reads besides the counts and the first and last time received.
struct FiguresWanted {
  std::int64_t minutesFrom = 0;          // per-minute counts of the minutes beginning then or later
  std::int64_t secondsFrom = 0;          // per-second counts of the seconds then or later
  std::size_t latest = 0;                // the newest registrations
  std::optional<std::int64_t> deadline;  // the registrations received after it
};

struct SmsImportCounts {
  std::size_t added = 0;
  std::size_t alreadyPresent = 0;
};

// What a command opens the database for.
enum class StoreUse {
  // The server: creates it, and refuses one it can't write to or whose pages are damaged,
  // rather than answering every registration with an error later.
  serving,
  // An import: creates it.
  writing,
  // verify, export: an existing database only. On a read-only file system it is opened read
  // only, as an unchanging file when it has no write-ahead log beside it.
  reading,
};

// A seal written of the list of registrations (the list itself is the published file's).
struct SealMark {
  std::int64_t sealedAt = 0;  // Unix time
  std::int64_t registrations = 0;
  std::string sha256;  // the list's digest, 64 lowercase hexadecimal digits
};

// The figures of the statistics as the store reads them, from one snapshot.
struct StoreFigures {
  std::int64_t https = 0;
  std::int64_t sms = 0;
  std::int64_t distinctChecksums = 0;           // over both channels together
  std::optional<std::int64_t> firstReceivedAt;  // none while the database is empty
  std::optional<std::int64_t> lastReceivedAt;
  std::vector<TimeCount> perMinute;        // minutes with registrations, both channels together
  std::vector<TimeCount> perSecond;        // seconds with registrations, of each channel
  std::optional<LateCounts> late;          // when a deadline was given
  std::vector<StoredRegistration> latest;  // newest first
  std::optional<SealMark> lastSeal;        // the latest seal written, if any
};

// The registrations kept in one SQLite database: WAL journal, synchronous=FULL so a
// committed transaction survives a crash or power loss, statements prepared once when it opens
// and given bound parameters only, one explicit transaction per change. One Store is one
// connection; use it from one thread at a time.
class Store {
 public:
  // Opens the database at `path` for `use` and brings its schema up to date. Fails for a
  // file that is no database, or one written by a newer version. A file it creates is
  // readable by its owner only, as are the journal files SQLite makes beside it.
  static Expected<std::unique_ptr<Store>> open(const std::string& path, StoreUse use);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // Adds the registrations in one transaction; when it fails none of them is kept.
  Expected<std::size_t> addHttps(const std::vector<HttpsRegistration>& registrations);

  // Adds the declarations in one transaction, skipping those already kept (same sender,
  // times and checksum), so the same export imported twice adds nothing.
  Expected<SmsImportCounts> addSms(const std::vector<SmsRegistration>& declarations);

  // The earliest registration of `checksum` received over HTTPS.
  Expected<std::optional<HttpsRegistration>> earliestHttps(const std::string& checksum);
  // Every SMS registration of `checksum`, in the order received (text left out): a
  // gateway's time may be one that can't be true, so the earliest alone won't do.
  Expected<std::vector<SmsRegistration>> smsRegistrations(const std::string& checksum);

  // What the statistics need, read from one snapshot of the database: the counts of
  // both channels and the distinct checksums, kept as registrations are written, the first
  // and last time received, and what `wanted` asks for. None of it reads every row: its
  // time grows with the minutes asked for and the registrations of the seconds asked for
  // (and of the deadline's minute), not with the database.
  Expected<StoreFigures> figures(const FiguresWanted& wanted);

  // For the server: folds the write-ahead log into the database file once it has grown past
  // 1000 pages (SQLite's own threshold). A server's store leaves that to this call, made
  // after the answers of a commit have gone, so that no answer waits for it.
  void checkpointIfDue();

  // Notes that a seal was written, for the status page.
  Expected<void> recordSeal(const SealMark& seal);

  // Calls `visit` with every registration, in the order received; returns how many.
  Expected<std::size_t> forEach(const std::function<void(const StoredRegistration&)>& visit);

  // Copies the whole database into the empty file at `copyPath` in one read transaction: a
  // consistent snapshot, taken while writers go on. The copy is left a file of its own
  // (journal mode DELETE), which needs no log beside it.
  Expected<void> backupTo(const std::string& copyPath);

  // Checks a copy that backupTo made, read-only on a connection of its own: a file of its
  // own, every page whole (integrity_check); returns what it holds.
  static Expected<RegistrationCounts> checkCopy(const std::string& path);

 private:
  explicit Store(Connection db);

  // Declared first, so it closes after every statement of queries_ is finalized.
  Connection db_;
  // Pages in the write-ahead log after the last commit, as SQLite reports them.
  int logPages_ = 0;
  StoreQueries queries_;
};

}  // namespace checksum_submit
