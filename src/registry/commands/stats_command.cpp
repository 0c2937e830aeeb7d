/*
 * Opens the store for reading and prints its registration figures as of the current time, as text
 * or JSON.
 */
#include "registry/commands/stats_command.h"

#include "common/output.h"
#include "registry/commands/command_failure.h"
#include "registry/formats/figures_json.h"
#include "registry/formats/figures_text.h"
#include "registry/store/figures.h"
#include "registry/store/store.h"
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
  // JSON gets a closing newline here; the text form is written as statsText returns it.
  writeOut(settings.json ? statsJson(stats.value()) + "\n" : statsText(stats.value()));
  return 0;
}

}  // namespace checksum_submit
