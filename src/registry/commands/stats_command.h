#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace checksum_submit {

// What `stats` reads from its command line.
struct StatsSettings {
  std::string database;
  bool json = false;
  std::optional<std::int64_t> deadline;  // Unix time: the registrations in time and late
};

// Writes how many registrations arrived over each channel and when, as text or JSON. Exit
// status 0, or 1 on a database error (a database that does not exist included).
int runStats(const StatsSettings& settings);

}  // namespace checksum_submit
