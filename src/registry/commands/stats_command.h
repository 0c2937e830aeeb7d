#pragma once

#include "registry/commands/command_line.h"

namespace checksum_submit {

// Writes how many registrations arrived over each channel and when, as text or JSON. Exit
// status 0, or 1 on a database error (a database that does not exist included).
int runStats(const StatsSettings& settings);

}  // namespace checksum_submit
