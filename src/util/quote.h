#pragma once

#include <string>
#include <string_view>

namespace checksum_submit {

// `text` in double quotes, "%q" style: a backslash before " and \, the escapes \a \b \f \n
// \r \t \v, \xNN for a byte that is not valid UTF-8 and for other controls below U+0080,
// \uNNNN or \UNNNNNNNN (lower-case hex) for other characters that can't be printed.
// Printable UTF-8 is kept.
std::string quoteText(std::string_view text);

}  // namespace checksum_submit
