#pragma once

#include <string>

namespace checksum_submit {

// Writes "checksum-registry: TEXT" as one line to standard error; returns the exit status
// of a command that failed, 1.
int commandFailed(const std::string& text);

}  // namespace checksum_submit
