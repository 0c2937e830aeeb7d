#pragma once

#include <cstdint>
#include <optional>

namespace checksum_submit {

// The wall clock as Unix time: whole seconds since 1970-01-01T00:00:00Z, fraction dropped.
std::int64_t unixNow();

// Unix time of 00:00:00 UTC on the day `day`.`month`.`year` of the Gregorian calendar;
// nothing when there is no such day (31.02, month 13, day 0).
std::optional<std::int64_t> utcDayStart(int year, int month, int day);

}  // namespace checksum_submit
