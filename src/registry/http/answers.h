#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace checksum_submit {

// The body of a successful registration: one line without a line end naming the server's
// time and the start of the checksum, for the contestant to compare with the tool's line.
std::string registeredText(std::int64_t receivedAt, std::string_view checksum);

// The short Polish body of a refusal with `status` (400, 403, 404, 405, 413, 415, 429, 503).
std::string refusalText(int status);

// The short Polish body of the 400 for a request whose body's end can be read two ways.
std::string ambiguousFramingText();

// One line of the request log, line end included: time, client, status and the start of
// the checksum ("-" when the request carried none).
std::string requestLogLine(std::int64_t time, std::string_view client, int status,
                           std::string_view checksum);

}  // namespace checksum_submit
