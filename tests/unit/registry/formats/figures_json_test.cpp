/*
 * Checks that statsText and statsJson render one RegistryStats with the same figures, and that
 * statusJson builds on statsJson. sample() supplies a filled set of figures; the table adds a
 * variant with a deadline and an empty registry, and each case holds both expected renderings. The
 * statusJson tests show that it is statsJson's text with its final character dropped, followed by
 * a "latest" array, a "seal" field, a closing brace and a newline. They also check how text from
 * outside is escaped and shortened in those latest rows.
 */
#include "registry/formats/figures_json.h"

#include <gtest/gtest.h>

#include "registry/formats/figures_text.h"

namespace checksum_submit {
namespace {

constexpr std::int64_t noon = 1774699200;  // 2026-03-28T12:00:00Z

// The total of 15 is never stored; it comes from https 12 plus sms 3. perMinute is counted from
// firstMinuteAt, so its two counts are labelled 12:00 and 12:01.
RegistryStats sample() {
  RegistryStats stats;
  stats.takenAt = noon + 75;
  stats.https = 12;
  stats.sms = 3;
  stats.distinctChecksums = 14;
  stats.firstReceivedAt = noon - 3600;
  stats.lastReceivedAt = noon + 74;
  stats.firstMinuteAt = noon;
  stats.perMinute = {4, 11};
  stats.lastMinute = 13;
  return stats;
}

TEST(StatsRendering, TextAndJsonCarryTheSameFigures) {
  RegistryStats withDeadline = sample();
  // One minute now carries all 15 registrations in place of sample's split of 4 and 11.
  withDeadline.perMinute = {15};
  // Each channel holds {in time, late}, so the in-time total is 11 + 3 = 14 and the late total is
  // 1 + 0 = 1. The deadline follows last_minute in the text but follows per_minute in the JSON.
  withDeadline.deadline = DeadlineFigures{noon + 60, {11, 1}, {3, 0}};
  // With no registrations the first and last times are unset, so JSON writes null and the text
  // writes "brak". A single zero minute still gives one per-minute row.
  RegistryStats empty;
  empty.takenAt = noon;
  empty.firstMinuteAt = noon;
  empty.perMinute = {0};
  const struct {
    RegistryStats stats;
    std::string json;
    std::string text;
  } cases[] = {
      {sample(),
       R"({"taken_at":"2026-03-28T12:01:15Z","https":12,"sms":3,"total":15,)"
       R"("distinct_checksums":14,"first_received_at":"2026-03-28T11:00:00Z",)"
       R"("last_received_at":"2026-03-28T12:01:14Z","last_minute":13,"per_minute":[)"
       R"({"minute":"2026-03-28T12:00:00Z","count":4},{"minute":"2026-03-28T12:01:00Z","count":11}]})",
       "Stan na 2026-03-28T12:01:15Z\n"
       "  HTTPS: 12\n"
       "  SMS: 3\n"
       "  razem: 15\n"
       "  różnych sum kontrolnych: 14\n"
       "  pierwsze zgłoszenie: 2026-03-28T11:00:00Z\n"
       "  ostatnie zgłoszenie: 2026-03-28T12:01:14Z\n"
       "  w ostatniej minucie: 13\n"
       "  zgłoszenia na minutę:\n"
       "    2026-03-28T12:00:00Z: 4\n"
       "    2026-03-28T12:01:00Z: 11\n"},
      {withDeadline,
       R"({"taken_at":"2026-03-28T12:01:15Z","https":12,"sms":3,"total":15,)"
       R"("distinct_checksums":14,"first_received_at":"2026-03-28T11:00:00Z",)"
       R"("last_received_at":"2026-03-28T12:01:14Z","last_minute":13,"per_minute":[)"
       R"({"minute":"2026-03-28T12:00:00Z","count":15}],"deadline":{"at":"2026-03-28T12:01:00Z",)"
       R"("in_time":{"https":11,"sms":3,"total":14},"late":{"https":1,"sms":0,"total":1}}})",
       "Stan na 2026-03-28T12:01:15Z\n"
       "  HTTPS: 12\n"
       "  SMS: 3\n"
       "  razem: 15\n"
       "  różnych sum kontrolnych: 14\n"
       "  pierwsze zgłoszenie: 2026-03-28T11:00:00Z\n"
       "  ostatnie zgłoszenie: 2026-03-28T12:01:14Z\n"
       "  w ostatniej minucie: 13\n"
       "  termin: 2026-03-28T12:01:00Z\n"
       "  w terminie: HTTPS 11, SMS 3, razem 14\n"
       "  po terminie: HTTPS 1, SMS 0, razem 1\n"
       "  zgłoszenia na minutę:\n"
       "    2026-03-28T12:00:00Z: 15\n"},
      {empty,
       R"({"taken_at":"2026-03-28T12:00:00Z","https":0,"sms":0,"total":0,)"
       R"("distinct_checksums":0,"first_received_at":null,"last_received_at":null,)"
       R"("last_minute":0,"per_minute":[{"minute":"2026-03-28T12:00:00Z","count":0}]})",
       "Stan na 2026-03-28T12:00:00Z\n"
       "  HTTPS: 0\n"
       "  SMS: 0\n"
       "  razem: 0\n"
       "  różnych sum kontrolnych: 0\n"
       "  pierwsze zgłoszenie: brak\n"
       "  ostatnie zgłoszenie: brak\n"
       "  w ostatniej minucie: 0\n"
       "  zgłoszenia na minutę:\n"
       "    2026-03-28T12:00:00Z: 0\n"},
  };
  for (const auto& c : cases) {
    // Both renderings take the same stats, so any figure added to one must be added to the other
    // as well.
    EXPECT_EQ(statsJson(c.stats), c.json);
    EXPECT_EQ(statsText(c.stats), c.text);
  }
}

TEST(StatusJson, AddsTheLatestWithTheChecksumShortenedAndOutsideTextKeptValid) {
  RegistryStats stats = sample();
  const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";
  // The sms sender mixes markup, a quote, a byte that is not UTF-8, a direction override and a
  // newline. The https row has a client and no sender.
  stats.latest = {{"sms", sum, noon + 74, "", "<img src=x>\"\xff\xe2\x80\xae\n", noon, "zglaszam"},
                  {"https", sum, noon + 70, "203.0.113.5", "", {}, ""}};
  const std::string json = statusJson(stats);
  const std::string expectedEnd =
      R"(,"latest":[{"channel":"sms","received_at":"2026-03-28T12:01:14Z",)"
      R"("sha256_start":"deac66ccb79f6d31","sender":"<img src=x>\")"
      "\xEF\xBF\xBD"
      R"(\\u202e\\n"},{"channel":"https","received_at":"2026-03-28T12:01:10Z",)"
      R"("sha256_start":"deac66ccb79f6d31","client":"203.0.113.5"}],"seal":null})"
      "\n";
  // The figures as statsJson has them, the latest and the seal added at the end.
  const std::string figures = statsJson(stats);
  // statsJson ends in "}" with no newline, so cutting its last character leaves the object open
  // for "latest" and "seal". sha256_start keeps the first 16 hex digits of the checksum.
  EXPECT_EQ(json, figures.substr(0, figures.size() - 1) + expectedEnd);

  // Once a seal mark is set, "seal" turns from null into an object holding its time, its
  // registration count and its checksum.
  stats.lastSeal = SealMark{noon + 75, 15, sum};
  const std::string sealed = statusJson(stats);
  EXPECT_EQ(sealed.substr(sealed.find(R"(,"seal":)")),
            R"(,"seal":{"sealed_at":"2026-03-28T12:01:15Z","registrations":15,"sha256":")" + sum +
                "\"}}\n");
}

TEST(StatusJson, ShowsEveryOutsideTextSafelyAndShortEnoughForARow) {
  RegistryStats stats = sample();
  const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";
  // A hand-made or older database may hold anything in either field.
  stats.latest = {{"https",
                   sum,
                   noon + 74,
                   "\x1b[2J\xe2\x80\xae"
                   "203.0.113.5",
                   "",
                   {},
                   ""},
                  {"sms", sum, noon + 70, "", std::string(5000, 'A'), noon, "zglaszam"},
                  {"sms", sum, noon + 60, "", std::string(64, 'B'), noon, "zglaszam"},
                  {"sms", sum, noon + 50, "", "\xe2\x80\xae" + std::string(64, 'C'), noon, "z"}};
  const std::string json = statusJson(stats);
  EXPECT_NE(json.find(R"("client":"\\x1b[2J\\u202e203.0.113.5")"), std::string::npos) << json;
  // Cut after 64 characters as shown, with a mark that more followed.
  EXPECT_NE(json.find(R"("sender":")" + std::string(64, 'A') + "…\""), std::string::npos);
  EXPECT_NE(json.find(R"("sender":")" + std::string(64, 'B') + "\""), std::string::npos);
  EXPECT_NE(json.find(R"("sender":"\\u202e)" + std::string(58, 'C') + "…\""), std::string::npos)
      << json;
  // The cut keeps the whole document small even though one sender held 5000 bytes.
  EXPECT_LT(json.size(), 2000U);
}

}  // namespace
}  // namespace checksum_submit
