#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace checksum_submit {

// A JSON value whose object members keep the order they were added in.
using JsonValue = nlohmann::ordered_json;

// `text` as a JSON string. Each byte that does not begin a valid UTF-8 sequence (a file
// name can hold any) becomes U+FFFD, so the value can always be written.
JsonValue jsonString(std::string_view text);

// `value` as compact JSON text on one line.
std::string jsonLine(const JsonValue& value);

}  // namespace checksum_submit
