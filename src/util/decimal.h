#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace checksum_submit {

// The value of `text` when it is one or more ASCII decimal digits and nothing else (no
// sign, no blank) and fits in 64 bits; nothing otherwise. Leading zeros are read as digits.
std::optional<std::uint64_t> parseDecimal(std::string_view text);

}  // namespace checksum_submit
