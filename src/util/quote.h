#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace checksum_submit {

// `text` in double quotes, "%q" style: a backslash before " and \, the escapes \a \b \f \n
// \r \t \v, \xNN for a byte that is not valid UTF-8 and for other controls below U+0080,
// \uNNNN or \UNNNNNNNN (lower-case hex) for other characters that can't be printed.
// Printable UTF-8 is kept.
std::string quoteText(std::string_view text);

// quoteText of at most the first `longest` bytes of `text`, with "…" before the closing
// quote when more followed, so that a message about a huge text stays short. A UTF-8
// character is not cut in two.
std::string quoteShortened(std::string_view text, std::size_t longest);

// `text` as it may go to a terminal: every byte that would act on the terminal instead of
// being shown (ESC and the other C0 controls but tab and line feed, a carriage return not
// directly before a line feed, DEL, the C1 controls as UTF-8 and as lone bytes) replaced by
// its escape as quoteText writes it. All else, invalid UTF-8 included, is kept.
std::string terminalSafeText(std::string_view text);

}  // namespace checksum_submit
