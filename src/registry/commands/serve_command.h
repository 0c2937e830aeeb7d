#pragma once

#include "registry/commands/command_line.h"

namespace checksum_submit {

// Runs the registration server until SIGTERM or SIGINT (logging the address it listens on,
// with the port the kernel picked for port 0); then lets the requests in flight finish,
// commits and closes the database. Returns the exit status: 0 after a clean stop,
// 1 when the database or the address can't be opened.
int runServe(const ServeSettings& settings);

}  // namespace checksum_submit
