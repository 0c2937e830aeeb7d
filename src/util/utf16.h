#pragma once

#include <string>
#include <string_view>

namespace checksum_submit {

// Windows speaks UTF-16 where the rest of the program speaks UTF-8. Malformed input becomes
// U+FFFD in both directions.

// `text` (UTF-8) as UTF-16.
std::wstring toUtf16(std::string_view text);

// `text` (UTF-16) as UTF-8.
std::string toUtf8(std::wstring_view text);

}  // namespace checksum_submit
