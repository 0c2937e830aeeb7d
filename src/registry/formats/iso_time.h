#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace checksum_submit {

// Unix time of an ISO 8601 instant with a zone: "YYYY-MM-DDThh:mm:ss", optionally a
// fraction of a second (dropped), then "Z" or an offset "+hh:mm", "+hhmm" or "+hh".
// A blank may stand for the "T". Fails, naming what is wrong, for anything else, and for an
// instant outside earliestIsoTime..latestIsoTime (a zone can move a written year 0000 or
// 9999 past them), which formatIsoTime could not write in the same form; the failure quotes
// the text as quoteShortened does, at most 120 bytes of it.
Expected<std::int64_t> parseIsoTime(std::string_view text);

// The instants whose UTC year has four digits: 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
inline constexpr std::int64_t earliestIsoTime = -62167219200;
inline constexpr std::int64_t latestIsoTime = 253402300799;

// "2026-03-28T10:15:02Z", the form machines read; parseIsoTime reads it back for every time
// from earliestIsoTime to latestIsoTime.
std::string formatIsoTime(std::int64_t unixTime);

// "2026-03-28 10:15:02 UTC", the form people read.
std::string formatUtcTime(std::int64_t unixTime);

// The same instant on Polish clocks, by the EU's rule since 1996 (CEST from 01:00 UTC on
// the last Sunday of March to 01:00 UTC on the last Sunday of October, CET otherwise):
// "2026-03-28 11:15:02 CET". Earlier times get the same rule, which they did not all have.
std::string formatWarsawTime(std::int64_t unixTime);

}  // namespace checksum_submit
