/*
 * Converts between Unix seconds and ISO 8601 text. parseIsoTime reads the fields in order with
 * takeDigits and takeChar, checks them against the calendar with daysInMonth, and reads the zone
 * with parseZone. It then turns the local fields into seconds through daysFromCivil and subtracts
 * the zone offset. formatIsoTime and formatUtcTime split the seconds into days and time of day in
 * formatWith, render the day through civilFromDays, and always print UTC.
 */
#include "registry/iso_time.h"

#include <cstdio>
#include <optional>

namespace checksum_submit {

namespace {

// Howard Hinnant's days_from_civil: days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so the leap day falls last and the month formula needs no leap
  // case. Tracing the epoch: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and
  // 4*146097 + 135080 - 719468 = 0.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of daysFromCivil.
Civil civilFromDays(std::int64_t days) {
  // Undoes the steps of daysFromCivil in reverse order, so days 0 comes back as year 1970, month
  // 1, day 1.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool isLeap(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(std::int64_t year, unsigned month) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// The value of exactly `count` decimal digits at the start of `text`, consumed.
std::optional<unsigned> takeDigits(std::string_view& text, std::size_t count) {
  // On failure `text` is left as it was; only a full run of `count` digits is consumed. Callers
  // pass at most 4, so the value cannot overflow.
  if (text.size() < count) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  text.remove_prefix(count);
  return value;
}

bool takeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) {
    return false;
  }
  text.remove_prefix(1);
  return true;
}

// Seconds east of UTC of a zone designator that makes up all of `text`.
std::optional<std::int64_t> parseZone(std::string_view text) {
  if (text == "Z" || text == "z") {
    return 0;
  }
  if (text.empty() || (text.front() != '+' && text.front() != '-')) {
    return std::nullopt;
  }
  const std::int64_t sign = text.front() == '-' ? -1 : 1;
  text.remove_prefix(1);
  const auto hours = takeDigits(text, 2);
  if (!hours) {
    return std::nullopt;
  }
  unsigned minutes = 0;
  // The minutes and the colon before them are both optional, so +01, +0100 and +01:00 all parse.
  // For example, -05:30 gives -(5*3600 + 30*60) = -19800.
  if (!text.empty()) {
    takeChar(text, ':');
    const auto parsed = takeDigits(text, 2);
    if (!parsed) {
      return std::nullopt;
    }
    minutes = *parsed;
  }
  if (!text.empty() || *hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  return sign * (*hours * 3600 + minutes * 60);
}

std::string formatWith(std::int64_t unixTime, const char* format) {
  // Division truncates toward zero, so a negative time is moved back one day. For -1, days 0 and
  // seconds -1 become days -1 and seconds 86399, which prints as 23:59:59.
  std::int64_t days = unixTime / 86400;
  std::int64_t seconds = unixTime % 86400;
  if (seconds < 0) {
    seconds += 86400;
    days -= 1;
  }
  const Civil date = civilFromDays(days);
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<long long>(date.year), date.month, date.day,
                static_cast<unsigned>(seconds / 3600), static_cast<unsigned>(seconds / 60 % 60),
                static_cast<unsigned>(seconds % 60));
  return text;
}

}  // namespace

Expected<std::int64_t> parseIsoTime(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  std::string_view rest = text;
  // Each field is read only when every field before it was read, so a missing second covers every
  // text that broke off or went wrong earlier, under one message.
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
  // Ranges are checked only once every field is known, and a second of 60 is refused.
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return Failure{"czas " + quoted + " nie istnieje"};
  }
  // A fraction of a second is skipped, not rounded: its digits are dropped and the whole second is
  // kept.
  if (takeChar(rest, '.') || takeChar(rest, ',')) {
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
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
  const std::int64_t local =
      daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
  // Subtracting the offset gives UTC. A local time of 3600 seconds at +01:00 is Unix time 0.
  return local - *zone;
}

std::string formatIsoTime(std::int64_t unixTime) {
  return formatWith(unixTime, "%04lld-%02u-%02uT%02u:%02u:%02uZ");
}

std::string formatUtcTime(std::int64_t unixTime) {
  return formatWith(unixTime, "%04lld-%02u-%02u %02u:%02u:%02u UTC");
}

}  // namespace checksum_submit
