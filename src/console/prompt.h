#pragma once

#include <cstddef>
#include <string_view>

namespace checksum_submit {

// Capacity of the buffer of one question's read.
inline constexpr std::size_t answerBufferSize = 4096;

// True when the first UTF-8 character of `bytes` is Y, y, T or t; false for empty input
// and for bytes that do not begin with a valid character.
bool isYesAnswer(std::string_view bytes);

// Shows `question` (if not empty), reads one answer from standard input with a fresh buffer
// and tells whether it was yes. End of input and read failures count as no.
bool askQuestion(std::string_view question);

}  // namespace checksum_submit
