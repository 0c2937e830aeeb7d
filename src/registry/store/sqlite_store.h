#pragma once

#include <memory>
#include <string>

#include "registry/store/store.h"
#include "registry/store/store_queries.h"
#include "registry/store/store_sqlite.h"
#include "util/expected.h"

namespace checksum_submit {

// The registrations kept in one SQLite database: WAL journal, synchronous=FULL so a
// committed transaction survives a crash or power loss, statements prepared once when it opens
// and given bound parameters only, one explicit transaction per change.
class SqliteStore final : public Store {
 public:
  // Opens the database at `path` for `use` and brings its schema up to date. A file it
  // creates is readable by its owner only, as are the journal files SQLite makes beside it.
  static Expected<std::unique_ptr<Store>> open(const std::string& path, StoreUse use);

  ~SqliteStore() override;

  Expected<std::size_t> addHttps(const std::vector<HttpsRegistration>& registrations) override;
  Expected<SmsImportCounts> addSms(const std::vector<SmsRegistration>& declarations) override;
  Expected<std::optional<HttpsRegistration>> earliestHttps(const std::string& checksum) override;
  Expected<std::vector<SmsRegistration>> smsRegistrations(const std::string& checksum) override;
  Expected<StoreFigures> figures(const FiguresWanted& wanted) override;
  // Folds the write-ahead log into the database file once it has grown past 1000 pages
  // (SQLite's own threshold). A server's store leaves that to this call, so that no answer
  // waits for it.
  void checkpointIfDue() override;
  Expected<void> recordSeal(const SealMark& seal) override;
  Expected<std::size_t> forEach(
      const std::function<void(const StoredRegistration&)>& visit) override;
  // Copies every page in one read transaction.
  Expected<void> backupTo(const std::string& copyPath) override;

 private:
  explicit SqliteStore(Connection db);

  // Declared first, so it closes after every statement of queries_ is finalized.
  Connection db_;
  // Pages in the write-ahead log after the last commit, as SQLite reports them.
  int logPages_ = 0;
  StoreQueries queries_;
};

}  // namespace checksum_submit
