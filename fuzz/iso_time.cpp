// ISO times. The parser agrees with a reading of the same layout that leaves the calendar
// to the C library (timegm), on what it accepts (an instant within the four-digit UTC years)
// and on the value; the times it writes are the C library's (gmtime_r) and read back as
// themselves; a time written in any zone reads back as itself when it lies within those
// years and is refused when it does not, at both ends of them; a failure is UTF-8.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "property.h"
#include "registry/formats/iso_time.h"
#include "strict_utf8.h"
#include "util/text.h"

namespace checksum_submit {
namespace {

std::optional<int> number(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) {
    return std::nullopt;
  }
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!isAsciiDigit(text[i])) {
      return std::nullopt;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Seconds east of UTC of a zone that is all of `zone`: Z, +hh, +hhmm or +hh:mm.
std::optional<long> zoneOffset(std::string_view zone) {
  if (zone == "Z" || zone == "z") {
    return 0;
  }
  if (zone.empty() || (zone[0] != '+' && zone[0] != '-')) {
    return std::nullopt;
  }
  const long sign = zone[0] == '-' ? -1 : 1;
  std::optional<int> hours = number(zone, 1, 2);
  std::optional<int> minutes = 0;
  if (zone.size() == 6 && zone[3] == ':') {
    minutes = number(zone, 4, 2);
  } else if (zone.size() == 5) {
    minutes = number(zone, 3, 2);
  } else if (zone.size() != 3) {
    return std::nullopt;
  }
  if (!hours || !minutes || *hours > 23 || *minutes > 59) {
    return std::nullopt;
  }
  return sign * (*hours * 3600L + *minutes * 60L);
}

// The Unix time of `text` read by position, "YYYY-MM-DDThh:mm:ss[.fff]zone", through timegm.
std::optional<std::int64_t> referenceTime(std::string_view text) {
  const auto year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2),
             hour = number(text, 11, 2), minute = number(text, 14, 2), second = number(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      std::string_view("Tt ").find(text[10]) == std::string_view::npos || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  std::string_view rest = text.substr(19);
  if (!rest.empty() && (rest[0] == '.' || rest[0] == ',')) {
    std::size_t digits = 1;
    while (digits < rest.size() && isAsciiDigit(rest[digits])) {
      ++digits;
    }
    if (digits == 1) {
      return std::nullopt;
    }
    rest.remove_prefix(digits);
  }
  const auto offset = zoneOffset(rest);
  std::tm fields{};
  fields.tm_year = *year - 1900;
  fields.tm_mon = *month - 1;
  fields.tm_mday = *day;
  fields.tm_hour = *hour;
  fields.tm_min = *minute;
  fields.tm_sec = *second;
  const std::tm asked = fields;
  const std::time_t time = timegm(&fields);
  // timegm carries a day or hour that does not exist into the next; such a time is refused.
  if (!offset || fields.tm_year != asked.tm_year || fields.tm_mon != asked.tm_mon ||
      fields.tm_mday != asked.tm_mday || fields.tm_hour != asked.tm_hour ||
      fields.tm_min != asked.tm_min || fields.tm_sec != asked.tm_sec) {
    return std::nullopt;
  }
  const std::int64_t instant = static_cast<std::int64_t>(time) - *offset;
  if (instant < earliestIsoTime || instant > latestIsoTime) {
    return std::nullopt;
  }
  return instant;
}

// The C library's text for `unixTime`, in formatIsoTime's layout.
std::string referenceText(std::int64_t unixTime) {
  const std::time_t time = unixTime;
  std::tm fields{};
  gmtime_r(&time, &fields);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                static_cast<long long>(fields.tm_year) + 1900, fields.tm_mon + 1, fields.tm_mday,
                fields.tm_hour, fields.tm_min, fields.tm_sec);
  return text;
}

}  // namespace
}  // namespace checksum_submit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  const std::string_view text = inputText(data, size);
  const Expected<std::int64_t> parsed = parseIsoTime(text);
  const std::optional<std::int64_t> expected = referenceTime(text);
  require(parsed.ok() == expected.has_value(), "accepts the times that timegm reads");
  if (parsed.ok()) {
    require(parsed.value() == *expected, "the same Unix time as timegm");
  } else {
    require(isWellFormedUtf8(parsed.error()), "a failure is UTF-8");
  }

  // A time made from the input's first 8 bytes, within the years 0000-9999.
  if (size >= 8) {
    std::int64_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    constexpr std::int64_t first = earliestIsoTime;
    constexpr std::int64_t last = latestIsoTime;
    const std::int64_t time =
        first + static_cast<std::int64_t>(static_cast<std::uint64_t>(bits) %
                                          static_cast<std::uint64_t>(last - first + 1));
    const std::string written = formatIsoTime(time);
    require(written == referenceText(time), "writes the time that gmtime_r gives");
    require(parseIsoTime(written).value() == time, "a written time reads back");
    require(formatUtcTime(time) == written.substr(0, 10) + " " + written.substr(11, 8) + " UTC",
            "the time for people is the same time");
  }

  // A time within a day of either end of the four-digit years (the next 8 bytes), written in
  // a zone (the 2 after them) whose local time still has four digits.
  if (size >= 18) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, data + 8, sizeof bits);
    constexpr std::uint64_t span = 2 * 86400 + 1;
    const std::int64_t near = static_cast<std::int64_t>(bits % span) - 86400;
    const std::int64_t time =
        (bits / span) % 2 == 0 ? earliestIsoTime + near : latestIsoTime + near;
    const int minutes = (data[16] | data[17] << 8) % (2 * (23 * 60 + 59) + 1) - (23 * 60 + 59);
    const std::int64_t local = time + minutes * 60;
    if (local >= earliestIsoTime && local <= latestIsoTime) {
      char zone[8];
      std::snprintf(zone, sizeof zone, "%c%02d:%02d", minutes < 0 ? '-' : '+',
                    std::abs(minutes) / 60, std::abs(minutes) % 60);
      const std::string written = formatIsoTime(local).substr(0, 19) + zone;
      const Expected<std::int64_t> read = parseIsoTime(written);
      const bool within = time >= earliestIsoTime && time <= latestIsoTime;
      require(read.ok() == within, "a zoned time reads back exactly when it is within the years");
      if (within) {
        require(read.value() == time, "a zoned time reads back as itself");
        require(parseIsoTime(formatIsoTime(time)).value() == time, "and is written back too");
      }
    }
  }
  return 0;
}
