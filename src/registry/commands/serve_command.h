#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
  std::string receiptKey;                     // the receipt signing key's file; empty: none
  // PostgreSQL: start although no synchronous standby confirms the commits.
  bool allowSingleDatabase = false;
};

// Runs the registration server until SIGTERM or SIGINT (logging the address it listens on,
// with the port the kernel picked for port 0); then lets the requests in flight finish,
// commits and closes the database. Returns the exit status: 0 after a clean stop,
// 1 when the database or the address can't be opened.
int runServe(const ServeSettings& settings);

}  // namespace checksum_submit
