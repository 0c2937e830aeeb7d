#pragma once

#include <string>
#include <string_view>

namespace checksum_submit {

// `text` as a JSON string, quotes included. Bytes that are not UTF-8 (a file name can hold
// any) become U+FFFD, so the output is always valid JSON.
std::string jsonString(std::string_view text);

}  // namespace checksum_submit
