/*
 * Turns the raw counts a Store reads into the figures of `stats` and the status page. readStats
 * asks the store for per-minute counts from the first minute of the window and per-second counts
 * from 59 seconds before `now`. statsFrom lays the per-minute counts into a fixed run of minute
 * slots, sums the last 60 seconds, and splits each channel's total at the deadline. Minutes are
 * found by floor division, so times before 1970 land in the right slot too.
 */
#include "registry/store/figures.h"

#include <utility>

namespace checksum_submit {

namespace {

constexpr std::int64_t secondsPerMinute = 60;

// The minute of Unix time that holds `time`, rounded down for times before 1970 too.
std::int64_t minuteOf(std::int64_t time) {
  // Floor division: -1 and -60 both give minute -1, and -61 gives -2, where plain division would
  // round toward zero.
  return time >= 0 ? time / secondsPerMinute : -((-time + secondsPerMinute - 1) / secondsPerMinute);
}

}  // namespace

std::int64_t minuteAt(const RegistryStats& stats, std::size_t index) {
  return stats.firstMinuteAt + static_cast<std::int64_t>(index) * secondsPerMinute;
}

std::int64_t windowStart(std::int64_t now, std::size_t minutes) {
  // With now = 125 and minutes = 10, minuteOf gives 2, so the window starts at (2 - 10 + 1) * 60 =
  // -420 and covers minutes -7 through 2.
  return (minuteOf(now) - static_cast<std::int64_t>(minutes) + 1) * secondsPerMinute;
}

RegistryStats statsFrom(StoreFigures figures, std::int64_t now, std::size_t minutes) {
  RegistryStats stats;
  stats.takenAt = now;
  stats.https = figures.https;
  stats.sms = figures.sms;
  stats.distinctChecksums = figures.distinctChecksums;
  stats.firstReceivedAt = figures.firstReceivedAt;
  stats.lastReceivedAt = figures.lastReceivedAt;
  stats.firstMinuteAt = windowStart(now, minutes);
  stats.perMinute.assign(minutes, 0);
  const std::int64_t firstMinute = minuteOf(stats.firstMinuteAt);
  for (const TimeCount& counted : figures.perMinute) {
    // Several counts for one minute add up in the same slot; a count before the window or after
    // the minute of `now` is dropped.
    const std::int64_t index = minuteOf(counted.time) - firstMinute;
    if (index >= 0 && index < static_cast<std::int64_t>(minutes)) {
      stats.perMinute[static_cast<std::size_t>(index)] += counted.count;
    }
  }
  for (const TimeCount& counted : figures.perSecond) {
    // The span is (now - 60, now], so with now = 125 the seconds 66 through 125 count.
    if (counted.time > now - secondsPerMinute && counted.time <= now) {
      stats.lastMinute += counted.count;
    }
  }
  if (figures.late) {
    const LateCounts& late = *figures.late;
    // The store counts only the late ones; the in-time part is each channel's total less its late
    // count.
    stats.deadline = DeadlineFigures{late.deadline,
                                     {figures.https - late.https, late.https},
                                     {figures.sms - late.sms, late.sms}};
  }
  stats.latest = std::move(figures.latest);
  stats.lastSeal = std::move(figures.lastSeal);
  return stats;
}

Expected<RegistryStats> readStats(Store& store, std::int64_t now, std::size_t minutes,
                                  std::size_t latest, std::optional<std::int64_t> deadline) {
  // now - 60 + 1 is the first second of the span that statsFrom sums into lastMinute.
  auto figures =
      store.figures({windowStart(now, minutes), now - secondsPerMinute + 1, latest, deadline});
  if (!figures.ok()) {
    return figures.failure();
  }
  return statsFrom(std::move(figures.value()), now, minutes);
}

}  // namespace checksum_submit
