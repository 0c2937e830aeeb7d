#include "util/decimal.h"

#include <charconv>

namespace checksum_submit {

std::optional<std::uint64_t> parseDecimal(std::string_view text) {
  // from_chars takes no '+' and, for an unsigned type, no '-', and never skips blanks.
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

}  // namespace checksum_submit
