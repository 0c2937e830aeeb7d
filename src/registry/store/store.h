#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "registry/store/registration.h"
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

// Options of Store::open beyond the database and its use.
struct StoreOptions {
  // serve on PostgreSQL: start although no synchronous standby confirms the commits.
  bool allowSingleDatabase = false;
};

// The registrations kept in one database: a SQLite file, or a PostgreSQL database named by
// a postgresql:// URI. One Store is one connection; use it from one thread at a time.
class Store {
 public:
  // Opens `database` for `use` and brings its schema up to date: a postgresql:// or
  // postgres:// URI is a PostgreSQL database, anything else the path of a SQLite file. Fails
  // for one that is no registry's database, or one written by a newer version.
  static Expected<std::unique_ptr<Store>> open(const std::string& database, StoreUse use,
                                               const StoreOptions& options = {});

  // Checks a SQLite copy that backupTo made, read-only on a connection of its own: a file of
  // its own, every page whole (integrity_check); returns what it holds.
  static Expected<RegistrationCounts> checkCopy(const std::string& path);

  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  virtual ~Store() = default;

  // Adds the registrations in one transaction; when it fails none of them is kept, as far
  // as this connection can tell (see the engine).
  virtual Expected<std::size_t> addHttps(const std::vector<HttpsRegistration>& registrations) = 0;

  // Adds the declarations in one transaction, skipping those already kept (same sender,
  // times and checksum), so the same export imported twice adds nothing.
  virtual Expected<SmsImportCounts> addSms(const std::vector<SmsRegistration>& declarations) = 0;

  // The earliest registration of `checksum` received over HTTPS.
  virtual Expected<std::optional<HttpsRegistration>> earliestHttps(const std::string& checksum) = 0;
  // Every SMS registration of `checksum`, in the order received (text left out): a
  // gateway's time may be one that can't be true, so the earliest alone won't do.
  virtual Expected<std::vector<SmsRegistration>> smsRegistrations(const std::string& checksum) = 0;

  // What the statistics need, read from one snapshot of the database: the counts of
  // both channels and the distinct checksums, kept as registrations are written, the first
  // and last time received, and what `wanted` asks for. None of it reads every row: its
  // time grows with the minutes asked for and the registrations of the seconds asked for
  // (and of the deadline's minute), not with the database.
  virtual Expected<StoreFigures> figures(const FiguresWanted& wanted) = 0;

  // For the server, after the answers of a commit have gone: upkeep that no answer should
  // wait for. Nothing to do for some engines.
  virtual void checkpointIfDue() = 0;

  // Notes that a seal was written, for the status page.
  virtual Expected<void> recordSeal(const SealMark& seal) = 0;

  // Calls `visit` with every registration, in the order received (time received, channel,
  // then the order kept); returns how many.
  virtual Expected<std::size_t> forEach(
      const std::function<void(const StoredRegistration&)>& visit) = 0;

  // Writes the whole database as a SQLite file into the empty file at `copyPath`, from one
  // consistent snapshot taken while writers go on. The copy is a file of its own (journal
  // mode DELETE), which needs no log beside it, for checkCopy and an offline verify.
  virtual Expected<void> backupTo(const std::string& copyPath) = 0;
};

}  // namespace checksum_submit
