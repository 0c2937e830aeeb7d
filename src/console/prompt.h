#pragma once

#include <cstddef>
#include <string_view>

namespace checksum_submit {

// Capacity of the buffer of one question's read.
inline constexpr std::size_t answerBufferSize = 4096;

// The character that stands for a byte which does not begin a valid UTF-8 sequence.
inline constexpr char32_t replacementCharacter = U'\uFFFD';

// True when `bytes` are the start of a valid multi-byte UTF-8 sequence that is not yet
// complete, so one more read may finish the first character.
bool isIncompleteUtf8Prefix(std::string_view bytes);

// Decodes the first UTF-8 character of non-empty `bytes`; a byte that does not begin a
// valid sequence (or an unfinished one) gives the replacement character.
char32_t decodeFirstCharacter(std::string_view bytes);

// True when the first character of `bytes` is Y, y, T or t; false for empty input.
bool isYesAnswer(std::string_view bytes);

// Shows `question` (if not empty), reads one answer from standard input with a fresh buffer
// and tells whether it was yes. End of input and read failures count as no.
bool askQuestion(std::string_view question);

}  // namespace checksum_submit
