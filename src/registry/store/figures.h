#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "registry/store/store.h"
#include "util/expected.h"

namespace checksum_submit {

// Minutes of registrations that `stats` shows, ending with the current one.
inline constexpr std::size_t statsMinutes = 10;

// The registrations of one channel on each side of the deadline.
struct DeadlineSplit {
  std::int64_t inTime = 0;  // received at or before it
  std::int64_t late = 0;
};

struct DeadlineFigures {
  std::int64_t at = 0;  // Unix time
  DeadlineSplit https;
  DeadlineSplit sms;
};

// What the jury sees at a glance: how many registrations arrived, over which channel, and
// when; the figures of `stats` and of the status page.
struct RegistryStats {
  std::int64_t takenAt = 0;  // Unix time the figures were read
  std::int64_t https = 0;
  std::int64_t sms = 0;
  std::int64_t distinctChecksums = 0;           // over both channels together
  std::optional<std::int64_t> firstReceivedAt;  // none while the database is empty
  std::optional<std::int64_t> lastReceivedAt;
  std::int64_t firstMinuteAt = 0;           // Unix time the oldest minute of `perMinute` begins
  std::vector<std::int64_t> perMinute;      // registrations a minute, oldest first, ending with
                                            // the minute of `takenAt`
  std::int64_t lastMinute = 0;              // registrations in the 60 s up to `takenAt`
  std::optional<DeadlineFigures> deadline;  // when the figures were read for one
  std::vector<StoredRegistration> latest;   // newest first
  std::optional<SealMark> lastSeal;         // the latest seal written, if any
};

// The figures the store read at `now`, with the per-minute counts laid out as the `minutes`
// minutes ending with the one that holds `now` (a minute without registrations counts 0;
// registrations after that minute, from a clock ahead of ours, are left out), and the
// registrations of the 60 seconds up to `now` as the last minute's rate; with the late
// registrations, each channel's split at the deadline.
RegistryStats statsFrom(StoreFigures figures, std::int64_t now, std::size_t minutes);

// Unix time at which the minute of `stats.perMinute[index]` begins.
std::int64_t minuteAt(const RegistryStats& stats, std::size_t index);

// Unix time at which the oldest of the `minutes` minutes ending with the one that holds
// `now` begins.
std::int64_t windowStart(std::int64_t now, std::size_t minutes);

// Reads the figures from `store` at `now`: `minutes` per-minute counts, the `latest` newest
// registrations, and, with a `deadline`, the figures that depend on it.
Expected<RegistryStats> readStats(Store& store, std::int64_t now, std::size_t minutes,
                                  std::size_t latest, std::optional<std::int64_t> deadline);

}  // namespace checksum_submit
