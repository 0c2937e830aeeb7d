#pragma once

#include <cstdint>
#include <string>

namespace checksum_submit {

// The line that reports a file over maxFileSize: size, limit and percentage of the limit.
std::string sizeLimitMessage(std::int64_t size);

// Prints `fn` with the SHA-256 of the file it names, or the reason why there is none, on one
// line of standard output; then offers the ways to register the checksum. Never fails: every
// failure is reported and the caller goes on.
void handleFile(const std::string& fn);

}  // namespace checksum_submit
