#include "registry/store/store_queries.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace checksum_submit {

namespace {

// A registration of either channel as one row: the same columns, in this order, from each
// channel's table, named alike so that a union of the two can be ordered by name.
enum RegistrationColumn { channel, checksum, receivedAt, client, sender, declaredAt, id, text };
const std::string httpsRegistrations =
    "SELECT 'https' AS channel, checksum, received_at, client, NULL AS sender,"
    " NULL AS declared_at, id, NULL AS text FROM https_registrations";
const std::string smsRegistrations =
    "SELECT 'sms' AS channel, checksum, received_at, NULL AS client, sender, declared_at, id,"
    " text FROM sms_registrations";

}  // namespace

StoredRegistration registrationFrom(sqlite3_stmt* query) {
  StoredRegistration row;
  row.channel = columnText(query, channel);
  row.checksum = columnText(query, checksum);
  row.receivedAt = sqlite3_column_int64(query, receivedAt);
  row.client = columnText(query, client);
  row.sender = columnText(query, sender);
  if (sqlite3_column_type(query, declaredAt) != SQLITE_NULL) {
    row.declaredAt = sqlite3_column_int64(query, declaredAt);
  }
  row.text = columnText(query, text);
  return row;
}

Expected<StoreQueries> prepareQueries(sqlite3* db) {
  StoreQueries queries;
  const std::string everyRegistration =
      httpsRegistrations + " UNION ALL " + smsRegistrations + " ORDER BY received_at, channel, id";
  // The newest of each channel from the end of its index, then the newest of those.
  const std::string latest = "SELECT * FROM (" + httpsRegistrations +
                             " ORDER BY received_at DESC, id DESC LIMIT ?1)"
                             " UNION ALL SELECT * FROM (" +
                             smsRegistrations +
                             " ORDER BY received_at DESC, id DESC LIMIT ?1)"
                             " ORDER BY received_at DESC, channel DESC, id DESC LIMIT ?1";
  const std::pair<Statement StoreQueries::*, const char*> statements[] = {
      {&StoreQueries::insertHttps,
       "INSERT INTO https_registrations (checksum, received_at, client) VALUES (?1, ?2, ?3)"},
      // A declaration already kept (same sender, times and checksum) is left out.
      {&StoreQueries::insertSms,
       "INSERT OR IGNORE INTO sms_registrations"
       " (checksum, received_at, declared_at, sender, text) VALUES (?1, ?2, ?3, ?4, ?5)"},
      {&StoreQueries::earliestHttps,
       "SELECT received_at, client FROM https_registrations WHERE checksum = ?1"
       " ORDER BY received_at, id LIMIT 1"},
      {&StoreQueries::smsOf,
       "SELECT received_at, declared_at, sender FROM sms_registrations WHERE checksum = ?1"
       " ORDER BY received_at, id"},
      {&StoreQueries::everyRegistration, everyRegistration.c_str()},
      // The counts as the schema keeps them; min() and max() alone over an indexed column
      // read one end of the index.
      {&StoreQueries::totals,
       "SELECT https, sms, distinct_checksums,"
       " (SELECT min(t) FROM (SELECT min(received_at) AS t FROM https_registrations"
       "  UNION ALL SELECT min(received_at) FROM sms_registrations)),"
       " (SELECT max(t) FROM (SELECT max(received_at) AS t FROM https_registrations"
       "  UNION ALL SELECT max(received_at) FROM sms_registrations))"
       " FROM registration_totals"},
      {&StoreQueries::perMinute,
       "SELECT minute, sum(registrations) FROM registrations_per_minute WHERE minute >= ?1"
       " GROUP BY minute"},
      // Grouped by the indexed column itself, each channel's rows come in the index's order
      // and are counted without sorting them; the minutes are made of the seconds after.
      {&StoreQueries::perSecond,
       "SELECT received_at, count(*) FROM https_registrations WHERE received_at >= ?1"
       " GROUP BY received_at"
       " UNION ALL"
       " SELECT received_at, count(*) FROM sms_registrations WHERE received_at >= ?1"
       " GROUP BY received_at"},
      // The kept minutes after the deadline's own, and of that minute the rows after the
      // deadline, from the index on the time received: never more than a minute of rows.
      {&StoreQueries::late,
       "SELECT (SELECT coalesce(sum(registrations), 0) FROM registrations_per_minute"
       "  WHERE minute > ?1 - (?1 % 60 + 60) % 60 AND channel = 'https')"
       " + (SELECT count(*) FROM https_registrations"
       "  WHERE received_at > ?1 AND received_at < ?1 - (?1 % 60 + 60) % 60 + 60),"
       " (SELECT coalesce(sum(registrations), 0) FROM registrations_per_minute"
       "  WHERE minute > ?1 - (?1 % 60 + 60) % 60 AND channel = 'sms')"
       " + (SELECT count(*) FROM sms_registrations"
       "  WHERE received_at > ?1 AND received_at < ?1 - (?1 % 60 + 60) % 60 + 60)"},
      {&StoreQueries::latest, latest.c_str()},
      {&StoreQueries::insertSeal,
       "INSERT INTO seals (sealed_at, registrations, sha256) VALUES (?1, ?2, ?3)"},
      {&StoreQueries::lastSeal,
       "SELECT sealed_at, registrations, sha256 FROM seals ORDER BY id DESC LIMIT 1"},
  };
  for (const auto& [member, sql] : statements) {
    auto statement = prepare(db, sql);
    if (!statement.ok()) {
      return statement.failure();
    }
    queries.*member = std::move(statement.value());
  }
  return queries;
}

}  // namespace checksum_submit
