#pragma once

#include "registry/store/registration.h"
#include "registry/store/store_sqlite.h"
#include "util/expected.h"

namespace checksum_submit {

// The statements of a store, prepared once the tables exist and kept for the life of its
// connection; each is given bound parameters only.
struct StoreQueries {
  Statement insertHttps;        // ?1 checksum, ?2 received at, ?3 client
  Statement insertSms;          // ?1 checksum, ?2 received at, ?3 declared at, ?4 sender, ?5 text
  Statement earliestHttps;      // ?1 checksum: received at, client
  Statement smsOf;              // ?1 checksum: received at, declared at, sender; in that order
  Statement everyRegistration;  // registrations (registrationFrom), in the order received
  Statement totals;             // each channel's count, the distinct checksums, first and last time
  Statement perMinute;          // ?1 since: each minute beginning at or after it, its count
  Statement perSecond;          // ?1 since: each second received at or after it, its count
  Statement late;               // ?1 deadline: each channel's registrations received after it
  Statement latest;             // ?1 how many: registrations (registrationFrom), newest first
  Statement insertSeal;         // ?1 sealed at, ?2 registrations, ?3 sha256
  Statement lastSeal;           // the latest seal: sealed at, registrations, sha256
};

// Prepares the statements on `db`, whose schema is up to date.
Expected<StoreQueries> prepareQueries(sqlite3* db);

// The registration in the current row of everyRegistration or latest.
StoredRegistration registrationFrom(sqlite3_stmt* query);

}  // namespace checksum_submit
