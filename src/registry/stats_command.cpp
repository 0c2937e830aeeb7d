/*
 * Prints the registry's statistics once. It opens the database for reading and reads the figures
 * as of the current time over statsMinutes, passing 0 where the status page passes its count of
 * registrations to list. It writes the result as one JSON line or as text.
 */
#include "registry/stats_command.h"

#include "common/output.h"
#include "registry/command_failure.h"
#include "registry/stats.h"
#include "registry/stats_json.h"
#include "registry/stats_text.h"
#include "registry/store.h"
#include "util/clock.h"

namespace checksum_submit {

int runStats(const StatsSettings& settings) {
  auto store = Store::open(settings.database, StoreUse::reading);
  if (!store.ok()) {
    return commandFailed(store.error());
  }
  const auto stats = readStats(*store.value(), unixNow(), statsMinutes, 0, settings.deadline);
  if (!stats.ok()) {
    return commandFailed(stats.error());
  }
  writeOut(settings.json ? jsonLine(statsJson(stats.value())) + "\n" : statsText(stats.value()));
  return 0;
}

}  // namespace checksum_submit
