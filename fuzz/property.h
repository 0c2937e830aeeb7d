#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace checksum_submit {

// Ends the run the way a crash does when `holds` is false, naming `property`, so that
// libFuzzer reports it and keeps the input that broke it.
void require(bool holds, const char* property);

// The fuzzer's bytes as text.
std::string_view inputText(const std::uint8_t* data, std::size_t size);

// `text` cut at every `separator`; the pieces between them, empty ones included.
std::vector<std::string_view> splitAt(std::string_view text, char separator);

}  // namespace checksum_submit
