#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "registry/store/registration.h"
#include "registry/store/store.h"
#include "registry/store/store_sqlite.h"
#include "util/expected.h"

struct sqlite3;

namespace checksum_submit {

// Copies the whole database of `db` into the empty file at `copyPath` in one read
// transaction: a consistent snapshot, taken while writers go on. The copy is left a file
// of its own (journal mode DELETE), which needs no log beside it.
Expected<void> copyDatabase(sqlite3* db, const std::string& copyPath);

// Checks a copy that copyDatabase made, read-only on a connection of its own: a file of its
// own, every page whole (integrity_check); returns what it holds.
Expected<RegistrationCounts> checkDatabaseCopy(const std::string& path);

// A copy written row by row from another engine's snapshot: a new SQLite database with
// today's schema, whose triggers count the rows as they come, kept under the ids they had
// so that it lists them in the same order. Nothing of it counts until finish commits it.
class SqliteCopy {
 public:
  // Makes the empty file at `path` such a database and begins its one transaction.
  static Expected<SqliteCopy> create(const std::string& path);

  Expected<void> addHttps(std::int64_t id, const HttpsRegistration& registration);
  Expected<void> addSms(std::int64_t id, const SmsRegistration& declaration);
  Expected<void> addSeal(std::int64_t id, const SealMark& seal);
  Expected<void> finish();

 private:
  SqliteCopy(std::string path, Connection db) : path_(std::move(path)), db_(std::move(db)) {}
  Failure failed(const std::string& doing) const;

  std::string path_;
  // Declared first, so it closes after the statements and the transaction are done.
  Connection db_;
  Statement insertHttps_;
  Statement insertSms_;
  Statement insertSeal_;
  std::optional<Transaction> transaction_;
};

}  // namespace checksum_submit
