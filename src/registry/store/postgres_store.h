#pragma once

#include <memory>
#include <optional>
#include <string>

#include "registry/store/store.h"
#include "registry/store/store_postgres.h"
#include "util/expected.h"

namespace checksum_submit {

// The registrations kept in a PostgreSQL database, through libpq: the SQLite store's schema
// and queries, statements prepared once per connection and given bound parameters only.
// Every round trip has a time limit. A lost connection is made again by the next call, at
// most every half second; until then calls fail at once with the text of what went wrong
// first, so that the server's log shows one line per outage.
class PostgresStore final : public Store {
 public:
  // Opens the database named by the URI `uri` for `use`. For serving it must be a primary
  // that commits synchronously to a standby, unless `options` allow a single database.
  static Expected<std::unique_ptr<Store>> open(const std::string& uri, StoreUse use,
                                               const StoreOptions& options);

  ~PostgresStore() override;

  // A batch is one statement: its commit is confirmed only when it succeeded with no
  // warning, which a commit whose wait for the synchronous standby was cancelled gives
  // (its rows may be kept all the same).
  Expected<std::size_t> addHttps(const std::vector<HttpsRegistration>& registrations) override;
  Expected<SmsImportCounts> addSms(const std::vector<SmsRegistration>& declarations) override;
  Expected<std::optional<HttpsRegistration>> earliestHttps(const std::string& checksum) override;
  Expected<std::vector<SmsRegistration>> smsRegistrations(const std::string& checksum) override;
  Expected<StoreFigures> figures(const FiguresWanted& wanted) override;
  // PostgreSQL keeps its own log.
  void checkpointIfDue() override {}
  Expected<void> recordSeal(const SealMark& seal) override;
  Expected<std::size_t> forEach(
      const std::function<void(const StoredRegistration&)>& visit) override;
  // Reads every row in one REPEATABLE READ READ ONLY transaction into a new SQLite file.
  Expected<void> backupTo(const std::string& copyPath) override;

 private:
  PostgresStore(std::string conninfo, std::string shown, StoreUse use);

  // The connection, made again after it was lost, its statements prepared by `limit`'s
  // time to give up: the caller's round trip waits for that too.
  Expected<PgConnection*> connection(PgLimit limit);
  Expected<void> prepareStatements(PgConnection& db, PgLimit limit);
  // Notes that the database failed with `text`: the connection goes, and calls fail with
  // the first failure's text until one works again.
  Failure failed(const std::string& text);
  // A commit that ended with warnings is not confirmed.
  Expected<void> confirmed(PgConnection& db);
  // The limit of a round trip that writes.
  PgLimit writeLimit() const;
  PgLimit readLimit() const;
  Expected<PgRows> run(const char* name, const std::vector<std::string>& parameters, PgLimit limit);
  Expected<PgRows> execute(const char* sql, PgLimit limit);

  std::string conninfo_;
  std::string shown_;
  StoreUse use_;
  std::optional<PgConnection> db_;
  std::optional<Failure> outage_;
  PgClock::time_point nextAttempt_{};
};

}  // namespace checksum_submit
