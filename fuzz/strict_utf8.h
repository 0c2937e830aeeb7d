#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace checksum_submit {

// A second UTF-8 decoder, written another way than util/utf8: it reads the length from the
// lead byte's high bits, assembles the value, and only then judges it (shortest form, no
// surrogate, at most U+10FFFF), as the Unicode standard defines well-formed UTF-8.
struct StrictCharacter {
  char32_t codePoint = 0;
  std::size_t length = 0;
};

// The character at the start of non-empty `bytes`; nothing when they don't begin with one.
std::optional<StrictCharacter> decodeStrictly(std::string_view bytes);

// True when all of `bytes` is well-formed UTF-8.
bool isWellFormedUtf8(std::string_view bytes);

// `codePoint` as UTF-8.
std::string encodeUtf8(char32_t codePoint);

}  // namespace checksum_submit
