#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace checksum_submit {

// Digits in a checksum text: a SHA-256 digest, two per byte.
inline constexpr std::size_t checksumDigits = 64;

// `text` in lower case when it is exactly 64 hexadecimal digits of either case; nothing
// otherwise.
std::optional<std::string> normalizeChecksum(std::string_view text);

// The start of a checksum that people compare by eye: its first 16 digits and "…".
std::string checksumPrefix(std::string_view checksum);

}  // namespace checksum_submit
