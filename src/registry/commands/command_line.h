#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "registry/http/network_address.h"

namespace checksum_submit {

// The server's whole configuration, read once from its command line.
struct ServeSettings {
  std::string database;
  ListenAddress listen;
  std::vector<std::string> trustedProxies;  // canonical numeric addresses
  int ratePerMinute = 600;
  std::optional<ListenAddress> statusListen;  // the jury's status page, when asked for
  std::optional<std::int64_t> deadline;       // Unix time, for the status page
  std::vector<std::string> statusNames;       // further names the page is reached by
};

struct StatsSettings {
  std::string database;
  bool json = false;
  std::optional<std::int64_t> deadline;  // Unix time: the registrations in time and late
};

struct ImportSmsSettings {
  std::string database;
  std::string exportPath;
  bool skipInvalid = false;
};

struct VerifySettings {
  std::string database;
  std::int64_t deadline = 0;  // Unix time
  std::vector<std::string> solutions;
  bool json = false;
};

struct ExportSettings {
  std::string database;
  bool json = false;
};

struct BackupSettings {
  std::string database;
  std::string destination;
};

using RegistryCommand = std::variant<ServeSettings, ImportSmsSettings, VerifySettings,
                                     ExportSettings, BackupSettings, StatsSettings>;

// Either the command to run, or the exit status to end with at once (help printed: 0, a
// usage error printed on standard error: 2).
struct ParsedCommandLine {
  RegistryCommand command;
  int exitStatus = -1;  // -1: run `command`
};

// Reads the subcommand and its options (CLI11). Help and errors are printed here.
ParsedCommandLine parseRegistryCommandLine(int argc, const char* const* argv);

}  // namespace checksum_submit
