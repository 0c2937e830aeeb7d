#pragma once

#include <cstddef>
#include <string_view>

namespace checksum_submit {

// The character that stands for a byte which does not begin a valid UTF-8 sequence.
inline constexpr char32_t replacementCharacter = U'\uFFFD';

// The first character of some bytes; `length` is 0 when they don't begin with a valid
// UTF-8 sequence (overlong forms, surrogates and values past U+10FFFF are invalid).
struct Utf8Character {
  char32_t codePoint = replacementCharacter;
  std::size_t length = 0;
};

// Decodes the character at the start of non-empty `bytes`.
Utf8Character decodeUtf8(std::string_view bytes);

// True when all of `bytes` is valid UTF-8.
bool isValidUtf8(std::string_view bytes);

// True when `bytes` are the start of a valid multi-byte UTF-8 sequence that is not yet
// complete, so more bytes may still finish the character.
bool isIncompleteUtf8Prefix(std::string_view bytes);

}  // namespace checksum_submit
