/*
 * Shared helpers for the fuzz targets: require stops a run on a broken property, and the others
 * view the fuzzer's bytes as text, pieces or lines without copying them.
 */
#include "property.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace checksum_submit {

void require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
  }
}

std::string_view inputText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

std::optional<PiecedText> piecedText(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return std::nullopt;
  }
  // Byte 0 gives pieces of 1, byte 15 gives 16, and byte 16 wraps back to 1.
  return PiecedText{1 + std::size_t{data[0]} % 16, inputText(data + 1, size - 1)};
}

std::size_t lineCount(std::string_view text) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    // With no separator left, substr(0, npos) takes the whole rest, so even an empty text yields
    // one piece; "a,," gives "a", "" and "".
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return pieces;
    }
    text.remove_prefix(at + 1);
  }
}

}  // namespace checksum_submit
