#include "registry/formats/iso_time.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "util/decimal.h"
#include "util/quote.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

// Spans of 400 Gregorian years, after each of which the calendar repeats day for day.
using GregorianCycles =
    std::chrono::duration<std::int64_t,
                          std::ratio_multiply<std::ratio<400>, std::chrono::years::period>>;

// The value of exactly `count` decimal digits at the start of `text`, consumed.
std::optional<unsigned> takeDigits(std::string_view& text, std::size_t count) {
  if (text.size() < count) {
    return std::nullopt;
  }
  const auto value = parseDecimal(text.substr(0, count));
  if (!value) {
    return std::nullopt;
  }
  text.remove_prefix(count);
  return static_cast<unsigned>(*value);
}

bool takeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) {
    return false;
  }
  text.remove_prefix(1);
  return true;
}

// A zone designator as written: its sign, hours and minutes, not yet held to their ranges.
struct Zone {
  int sign = 1;
  unsigned hours = 0;
  unsigned minutes = 0;
};

// The zone designator that makes up all of `text`.
std::optional<Zone> parseZone(std::string_view text) {
  if (text == "Z" || text == "z") {
    return Zone{};
  }
  if (text.empty() || (text.front() != '+' && text.front() != '-')) {
    return std::nullopt;
  }
  const int sign = text.front() == '-' ? -1 : 1;
  text.remove_prefix(1);
  const auto hours = takeDigits(text, 2);
  if (!hours) {
    return std::nullopt;
  }
  unsigned minutes = 0;
  if (!text.empty()) {
    takeChar(text, ':');
    const auto parsed = takeDigits(text, 2);
    if (!parsed) {
      return std::nullopt;
    }
    minutes = *parsed;
  }
  if (!text.empty()) {
    return std::nullopt;
  }
  return Zone{sign, *hours, minutes};
}

std::string formatWith(std::int64_t unixTime, const char* format) {
  using namespace std::chrono;
  // chrono's calendar ends with the year 32767 while a phone may declare any 64-bit time, so
  // whole 400-year cycles are set aside first and given back in the year.
  const auto cycles = duration_cast<GregorianCycles>(seconds{unixTime});
  const sys_seconds instant{seconds{unixTime} - cycles};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  const long long year = static_cast<int>(date.year()) + cycles.count() * 400;
  char text[64];
  std::snprintf(text, sizeof text, format, year, static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<unsigned>(time.hours().count()),
                static_cast<unsigned>(time.minutes().count()),
                static_cast<unsigned>(time.seconds().count()));
  return text;
}

}  // namespace

Expected<std::int64_t> parseIsoTime(std::string_view text) {
  // The text may come from anywhere (an export's field, the command line): shortened and
  // with its controls escaped, it can neither flood a message nor act on a terminal.
  const std::string quoted = quoteShortened(text, 120);
  std::string_view rest = text;
  const auto year = takeDigits(rest, 4);
  std::optional<unsigned> month, day, hour, minute, second;
  if (year && takeChar(rest, '-')) {
    month = takeDigits(rest, 2);
  }
  if (month && takeChar(rest, '-')) {
    day = takeDigits(rest, 2);
  }
  if (day && (takeChar(rest, 'T') || takeChar(rest, 't') || takeChar(rest, ' '))) {
    hour = takeDigits(rest, 2);
  }
  if (hour && takeChar(rest, ':')) {
    minute = takeDigits(rest, 2);
  }
  if (minute && takeChar(rest, ':')) {
    second = takeDigits(rest, 2);
  }
  if (!second) {
    return Failure{"czas " + quoted + " nie ma postaci RRRR-MM-DDTgg:mm:ss ze strefą"};
  }
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(*year)},
                                         std::chrono::month{*month}, std::chrono::day{*day}};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) {
    return Failure{"czas " + quoted + " nie istnieje"};
  }
  if (takeChar(rest, '.') || takeChar(rest, ',')) {
    std::size_t digits = 0;
    while (digits < rest.size() && isAsciiDigit(rest[digits])) {
      ++digits;
    }
    if (digits == 0) {
      return Failure{"czas " + quoted + " ma pusty ułamek sekundy"};
    }
    rest.remove_prefix(digits);
  }
  const auto zone = parseZone(rest);
  if (!zone) {
    return Failure{"czas " + quoted + " nie ma strefy (Z albo +gg:mm)"};
  }
  if (zone->hours > 23 || zone->minutes > 59) {
    return Failure{"czas " + quoted + " ma strefę spoza zakresu -23:59 do +23:59"};
  }
  const std::chrono::seconds east =
      zone->sign * (std::chrono::hours{zone->hours} + std::chrono::minutes{zone->minutes});
  const std::chrono::sys_seconds local = std::chrono::sys_days{date} + std::chrono::hours{*hour} +
                                         std::chrono::minutes{*minute} +
                                         std::chrono::seconds{*second};
  const std::int64_t instant = (local - east).time_since_epoch().count();
  if (instant < earliestIsoTime || instant > latestIsoTime) {
    return Failure{"czas " + quoted + " wypada poza lata 0000–9999 czasu UTC"};
  }
  return instant;
}

std::string formatIsoTime(std::int64_t unixTime) {
  return formatWith(unixTime, "%04lld-%02u-%02uT%02u:%02u:%02uZ");
}

std::string formatUtcTime(std::int64_t unixTime) {
  return formatWith(unixTime, "%04lld-%02u-%02u %02u:%02u:%02u UTC");
}

std::string formatWarsawTime(std::int64_t unixTime) {
  using namespace std::chrono;
  // The calendar, weekdays included, repeats every 400 years, and so does the rule.
  const auto cycles = duration_cast<GregorianCycles>(seconds{unixTime});
  const sys_seconds instant{seconds{unixTime} - cycles};
  const year utcYear = year_month_day{floor<days>(instant)}.year();
  const sys_seconds summerFrom = sys_days{utcYear / March / Sunday[last]} + hours{1};
  const sys_seconds summerUntil = sys_days{utcYear / October / Sunday[last]} + hours{1};
  const bool summer = instant >= summerFrom && instant < summerUntil;
  return formatWith(unixTime + (summer ? 7200 : 3600), summer
                                                           ? "%04lld-%02u-%02u %02u:%02u:%02u CEST"
                                                           : "%04lld-%02u-%02u %02u:%02u:%02u CET");
}

}  // namespace checksum_submit
