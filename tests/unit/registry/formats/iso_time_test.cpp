/*
 * Tests parseIsoTime, which reads a date and time that carries a zone and returns a Unix time or
 * an error message quoting the input, together with the three formatters. formatIsoTime writes the
 * form that parseIsoTime reads, and several tests parse its output back to prove the two agree.
 * formatUtcTime and formatWarsawTime write times for people, the latter in Polish clock time with
 * its zone name.
 */
#include "registry/formats/iso_time.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace checksum_submit {
namespace {

// The date and time may be joined by 'T' or by a space, and the zone may be Z or z, +hh:mm, +hhmm
// or +hh. A fraction after '.' or ',' is dropped, not rounded, so .999 stays in the same second.
// The offset is subtracted, so 09:30-02:30 is 12:00 UTC.
TEST(ParseIsoTime, ReadsInstantsWithAZone) {
  const struct {
    const char* text;
    std::int64_t unixTime;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-03-28T12:00:00Z", 1774699200},
      {"2026-03-28T12:00:00z", 1774699200},
      {"2026-03-28 12:00:00Z", 1774699200},
      {"2026-03-28T14:00:00+02:00", 1774699200},
      {"2026-03-28T14:00:00+0200", 1774699200},
      {"2026-03-28T14:00:00+02", 1774699200},
      {"2026-03-28T09:30:00-02:30", 1774699200},
      {"2026-03-28T12:00:00.999Z", 1774699200},
      {"2026-03-28T12:00:00,5+00:00", 1774699200},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"1969-12-31T23:59:59Z", -1},
      {"1970-01-01T01:00:00+01:00", 0},
      // Leap years by the rules for centuries, and the ends of the four-digit years.
      {"2000-02-29T00:00:00Z", 951782400},
      {"1600-02-29T12:00:00Z", -11670955200},
      {"2100-03-01T00:00:00Z", 4107542400},
      {"2024-12-31T23:59:59Z", 1735689599},
      {"0000-02-29T00:00:00Z", -62162121600},
      {"0000-01-01T00:00:00Z", -62167219200},
      {"9999-12-31T23:59:59Z", 253402300799},
  };
  for (const auto& c : cases) {
    const auto parsed = parseIsoTime(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed.value(), c.unixTime) << c.text;
  }
}

// Each of these is refused: a missing zone or missing seconds, impossible fields, a one-digit zone
// hour, spaces at either end, a two-digit year, slashes, and "UTC" written as a word.
TEST(ParseIsoTime, RefusesWhatIsNoInstant) {
  for (const char* text :
       {"", "2026-03-28", "2026-03-28T12:00:00", "2026-03-28T12:00Z", "2026-02-29T00:00:00Z",
        "2026-13-01T00:00:00Z", "2026-04-31T00:00:00Z", "2026-03-28T24:00:00Z",
        "2026-03-28T12:60:00Z", "2026-03-28T12:00:60Z", "2026-03-28T12:00:00.Z",
        "2026-03-28T12:00:00+2:00", "2026-03-28T12:00:00+24:00", "2026-03-28T12:00:00Z ",
        " 2026-03-28T12:00:00Z", "26-03-28T12:00:00Z", "2026/03/28T12:00:00Z",
        "2026-03-28T12:00:00UTC"}) {
    EXPECT_FALSE(parseIsoTime(text).ok()) << text;
  }
  // Days the calendar does not have: centuries are leap years only every 400 years.
  for (std::string text : {"1900-02-29T00:00:00Z", "2100-02-29T00:00:00Z", "2026-00-10T00:00:00Z",
                           "2026-01-00T00:00:00Z"}) {
    // These have the right form but name a day that does not exist, including month 0 and day 0,
    // and they get their own "nie istnieje" message.
    const auto parsed = parseIsoTime(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), "czas \"" + text + "\" nie istnieje");
  }
}

// The year range is checked after the offset is applied. For example 0000-01-01T00:59:59+01:00 is
// 23:59:59 UTC on the last day of year -1, so it is refused, while 01:00:00+01:00 is exactly
// -62167219200, the first second of year 0000.
TEST(ParseIsoTime, TakesOnlyInstantsItCanWriteBack) {
  const struct {
    const char* text;
    std::optional<std::int64_t> unixTime;
  } cases[] = {
      // A zone moves the written year past 0000 or 9999, where the form can't follow.
      {"0000-01-01T00:00:00+01", std::nullopt},    {"0000-01-01T00:59:59+01:00", std::nullopt},
      {"0000-01-01T01:00:00+01:00", -62167219200}, {"0000-01-01T00:00:00-00:01", -62167219140},
      {"9999-12-31T23:59:59-01", std::nullopt},    {"9999-12-31T23:00:00-01:00", std::nullopt},
      {"9999-12-31T22:59:59-01:00", 253402300799}, {"9999-12-31T23:59:59+23:59", 253402214459},
  };
  for (const auto& c : cases) {
    const auto parsed = parseIsoTime(c.text);
    if (!c.unixTime) {
      ASSERT_FALSE(parsed.ok()) << c.text;
      EXPECT_EQ(parsed.error(),
                "czas \"" + std::string(c.text) + "\" wypada poza lata 0000–9999 czasu UTC");
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed.value(), *c.unixTime) << c.text;
    // Every accepted value must survive formatting and parsing back, which is why times outside
    // 0000–9999 UTC are refused.
    EXPECT_EQ(parseIsoTime(formatIsoTime(parsed.value())).value(), *c.unixTime) << c.text;
  }
}

// The quoted input is cut at 120 characters with an ellipsis. Control bytes and bytes that are not
// UTF-8 are shown as \x escapes. A wrong form, a missing zone and a zone out of range each produce
// a different message.
TEST(ParseIsoTime, QuotesTheTextShortAndPrintable) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {std::string(100000, '9'),
       "czas \"" + std::string(120, '9') + "…\" nie ma postaci RRRR-MM-DDTgg:mm:ss ze strefą"},
      {"2026-03-28T12:00:00\x1b[2J",
       R"(czas "2026-03-28T12:00:00\x1b[2J" nie ma strefy (Z albo +gg:mm))"},
      {"\xff"
       "2026",
       R"(czas "\xff2026" nie ma postaci RRRR-MM-DDTgg:mm:ss ze strefą)"},
      // A zone that is there, out of range.
      {"2026-03-28T12:00:00+24:00",
       R"(czas "2026-03-28T12:00:00+24:00" ma strefę spoza zakresu -23:59 do +23:59)"},
      {"2026-03-28T12:00:00-0260",
       R"(czas "2026-03-28T12:00:00-0260" ma strefę spoza zakresu -23:59 do +23:59)"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseIsoTime(c.text);
    ASSERT_FALSE(parsed.ok()) << c.error;
    EXPECT_EQ(parsed.error(), c.error);
  }
}

// Warsaw uses +1 (CET) and +2 (CEST), changing at 01:00 UTC on the last Sunday of March and of
// October. In March, 00:59:59 UTC gives 01:59:59 CET and the next second gives 03:00 CEST. In
// October, 00:59:59 UTC gives 02:59:59 CEST and 01:00 UTC gives 02:00 CET.
TEST(FormatTime, WritesPolishClockTimeByTheEuRule) {
  const struct {
    std::int64_t time;
    const char* text;
  } cases[] = {
      {1774692902, "2026-03-28 11:15:02 CET"},   // the Saturday before the change
      {1774832399, "2026-03-30 02:59:59 CEST"},  // 2026-03-30T00:59:59Z: already summer
      {1774746000, "2026-03-29 03:00:00 CEST"},  // 01:00 UTC on the last Sunday of March
      {1774745999, "2026-03-29 01:59:59 CET"},
      {1792890000, "2026-10-25 02:00:00 CET"},  // 01:00 UTC on the last Sunday of October
      {1792889999, "2026-10-25 02:59:59 CEST"},
      {1767225599, "2026-01-01 00:59:59 CET"},  // New Year in Warsaw, still 2025 in UTC
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatWarsawTime(c.time), c.text) << c.time;
  }
}

// Years before 0000 are written with a minus sign, as in "-001". Both ends of int64 format without
// overflow.
TEST(FormatTime, WritesUtcForMachinesAndPeople) {
  EXPECT_EQ(formatIsoTime(1774699200), "2026-03-28T12:00:00Z");
  EXPECT_EQ(formatUtcTime(1774692902), "2026-03-28 10:15:02 UTC");
  EXPECT_EQ(formatIsoTime(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(formatIsoTime(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(formatIsoTime(253402300799), "9999-12-31T23:59:59Z");
  EXPECT_EQ(formatIsoTime(-62167222800), "-001-12-31T23:00:00Z");
  // A phone may declare any 64-bit time; past the four-digit years the year just grows.
  EXPECT_EQ(formatIsoTime(std::numeric_limits<std::int64_t>::max()),
            "292277026596-12-04T15:30:07Z");
  EXPECT_EQ(formatUtcTime(std::numeric_limits<std::int64_t>::min()),
            "-292277022657-01-27 08:29:52 UTC");
  // The round trip holds at both ends of the accepted range, 0000-01-01 and 9999-12-31T23:59:59.
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{1774699199}, std::int64_t{4102444800},
                         std::int64_t{-62167219200}, std::int64_t{253402300799}}) {
    EXPECT_EQ(parseIsoTime(formatIsoTime(t)).value(), t);
  }
}

}  // namespace
}  // namespace checksum_submit
