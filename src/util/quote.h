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

// How terminalSafeText shows a line feed.
enum class LineFeeds {
  kept,     // a text of lines: a line feed, and a carriage return directly before one, stay
  escaped,  // a text within a line: they show as \n and \r
};

// Outside text as it may be shown on a screen, the one rule for every text that comes from
// elsewhere (a server, a certificate, an SMS, a file name): every character that quoteText
// escapes is shown as that escape here too (controls, C0 and C1, and C1 bytes outside
// UTF-8 as well; the format characters that reorder or hide text; spaces other than U+0020
// and the characters drawn as blanks), so that nothing acts on the terminal, reorders the
// line or hides text. A run of spaces and tabs that may span more than 16 columns (a tab
// up to 8) shows each of its blanks as \x20 or \t, so that no padding can push text onto
// a row of its own; shorter runs stay. Line feeds as `lineFeeds` says. Unlike quoteText,
// quotes and backslashes stay, and so do bytes that are not UTF-8 (but C1).
std::string terminalSafeText(std::string_view text, LineFeeds lineFeeds = LineFeeds::kept);

// Outside text from a peer whose identity was verified, such as a server that passed TLS
// verification for the host it was asked for: what it says is its own, so it may lay out
// lines as it likes. As terminalSafeText with line feeds kept, except that runs of spaces and
// tabs stay whatever their length, and so do the emoji presentation selector (U+FE0F) after
// a pictograph or before a keycap and the zero-width joiner (U+200D) between two emoji.
// Controls, characters that reorder text and the other invisible ones stay escaped.
std::string terminalSafeVerifiedText(std::string_view text);

// Outside text that anyone on the network path may have written (a certificate's names, a
// proxy's answer, a library's error text that quotes them), shown within the `columns` cells
// that are left of a screen row: it must not be able to start a row of its own, where it
// could pass for the program's words. As terminalSafeText within a line, with tabs and bytes
// that are not UTF-8 escaped as well, so that its width is known; when it is wider than
// `columns`, cut to end in "…" within them. Widths are counted high: two cells for every
// character outside ASCII.
std::string terminalSafeRowText(std::string_view text, std::size_t columns);

// The cells that printable UTF-8 takes on a terminal: two for East Asian wide characters and
// emoji (from U+1100 on), one for the others.
std::size_t terminalCells(std::string_view text);

}  // namespace checksum_submit
