#include "registry/formats/figures_json.h"

#include <algorithm>
#include <string_view>

#include "registry/formats/iso_time.h"
#include "registry/formats/json_text.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace checksum_submit {

namespace {

JsonValue timeOrNull(const std::optional<std::int64_t>& time) {
  if (!time) {
    return nullptr;
  }
  return formatIsoTime(*time);
}

// Characters of a sender or client the page shows at most; a longer one is cut, "…" after.
// A real sender is at most 20, an address at most 45.
constexpr std::size_t longestShownText = 64;

// A sender or client as the page shows it: by the rule for outside text on a screen, so that
// a right-to-left override, say, shows as \u202e instead of turning the row around, and cut
// so that whatever the database holds fits a row of the table.
JsonValue shownOnPage(std::string_view text) {
  const std::string safe = terminalSafeText(text, LineFeeds::escaped);
  std::size_t kept = 0;
  for (std::size_t characters = 0; kept < safe.size() && characters < longestShownText;
       ++characters) {
    kept += std::max<std::size_t>(1, decodeUtf8(std::string_view(safe).substr(kept)).length);
  }
  return jsonString(kept < safe.size() ? safe.substr(0, kept) + "…" : safe);
}

JsonValue latestJson(const StoredRegistration& row) {
  JsonValue out = {{"channel", row.channel},
                   {"received_at", formatIsoTime(row.receivedAt)},
                   {"sha256_start", jsonString(row.checksum.substr(0, shownChecksumDigits))}};
  if (row.channel == "https") {
    out["client"] = shownOnPage(row.client);
  } else {
    out["sender"] = shownOnPage(row.sender);
  }
  return out;
}

JsonValue splitJson(std::int64_t https, std::int64_t sms) {
  return {{"https", https}, {"sms", sms}, {"total", https + sms}};
}

JsonValue deadlineJson(const DeadlineFigures& deadline) {
  return {{"at", formatIsoTime(deadline.at)},
          {"in_time", splitJson(deadline.https.inTime, deadline.sms.inTime)},
          {"late", splitJson(deadline.https.late, deadline.sms.late)}};
}

JsonValue statsObject(const RegistryStats& stats) {
  JsonValue minutes = JsonValue::array();
  for (std::size_t i = 0; i < stats.perMinute.size(); ++i) {
    minutes.push_back(
        {{"minute", formatIsoTime(minuteAt(stats, i))}, {"count", stats.perMinute[i]}});
  }
  JsonValue out = {{"taken_at", formatIsoTime(stats.takenAt)},
                   {"https", stats.https},
                   {"sms", stats.sms},
                   {"total", stats.https + stats.sms},
                   {"distinct_checksums", stats.distinctChecksums},
                   {"first_received_at", timeOrNull(stats.firstReceivedAt)},
                   {"last_received_at", timeOrNull(stats.lastReceivedAt)},
                   {"last_minute", stats.lastMinute},
                   {"per_minute", std::move(minutes)}};
  if (stats.deadline) {
    out["deadline"] = deadlineJson(*stats.deadline);
  }
  return out;
}

}  // namespace

std::string statsJson(const RegistryStats& stats) {
  return jsonLine(statsObject(stats));
}

std::string statusJson(const RegistryStats& stats) {
  JsonValue out = statsObject(stats);
  JsonValue latest = JsonValue::array();
  for (const StoredRegistration& row : stats.latest) {
    latest.push_back(latestJson(row));
  }
  out["latest"] = std::move(latest);
  out["seal"] = stats.lastSeal ? JsonValue{{"sealed_at", formatIsoTime(stats.lastSeal->sealedAt)},
                                           {"registrations", stats.lastSeal->registrations},
                                           {"sha256", stats.lastSeal->sha256}}
                               : JsonValue(nullptr);
  return jsonLine(out) + "\n";
}

}  // namespace checksum_submit
