#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace checksum_submit {

// Whether text for a terminal may carry colour attributes: only when it goes to a terminal
// whose TERM is set, not empty and not "dumb" (a terminal that says it interprets no escape
// sequences, or says nothing at all). `term` is null when TERM is unset.
bool allowsColour(bool isTerminal, const char* term);

// Whether a pipe named `name` (as Windows names it, "\\msys-..." without the
// "\\Device\\NamedPipe" before it) is one end of a pseudo-terminal of the Cygwin runtime
// (MSYS2, Git Bash, Cygwin): mintty without ConPTY gives the programs it runs such pipes
// instead of a console, "\\msys-<id>-pty<n>-to-master" for their output and
// "...-from-master" for their input.
bool namesTerminalPipe(std::string_view name);

// True when standard output is a terminal: there, text from elsewhere must not be able to
// move the cursor, rewrite lines or send commands to the terminal.
bool standardOutputIsTerminal();

// The width in cells of the terminal on standard output, where it wraps a long line: what the
// terminal says, or defaultColumns when it says nothing (not a terminal, or a size of 0).
inline constexpr std::size_t defaultColumns = 80;
std::size_t standardOutputColumns();

// Whether standard output takes colour attributes: allowsColour with the TERM of this
// process; on Windows, a console that interprets them (switched to it when it can be).
bool standardOutputAllowsColour();

// `text` with every non-empty line drawn light on dark whatever the terminal's theme: white
// ink on a black background from the 256-colour palette, which themes rarely remap. Each line
// sets the colours at its start and resets them before its newline, so a resized window or a
// copied line never carries them further. Stripped of the escape sequences, the result is
// `text` byte for byte.
std::string lightOnDark(std::string_view text);

}  // namespace checksum_submit
