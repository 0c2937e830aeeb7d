#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace checksum_submit {

// Ends the run the way a crash does when `holds` is false, naming `property`, so that
// libFuzzer reports it and keeps the input that broke it.
void require(bool holds, const char* property);

// The fuzzer's bytes as text.
std::string_view inputText(const std::uint8_t* data, std::size_t size);

// Input for a property that must hold however a text arrives in pieces: the first byte picks
// the pieces' length (1 to 16), the rest is the text. Nothing for an empty input.
struct PiecedText {
  std::size_t pieceLength = 0;
  std::string_view text;
};
std::optional<PiecedText> piecedText(const std::uint8_t* data, std::size_t size);

// The lines of `text`: one more than its line feeds.
std::size_t lineCount(std::string_view text);

// `text` cut at every `separator`; the pieces between them, empty ones included.
std::vector<std::string_view> splitAt(std::string_view text, char separator);

}  // namespace checksum_submit
