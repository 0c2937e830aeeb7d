#pragma once

#include <string_view>

namespace checksum_submit {

// Makes a reader that goes away (a pager quit early, a terminal closed) fail the writes
// that follow instead of ending the process, so that the rest of the run is not lost.
void keepRunningWithoutReader();

// Writes text to standard output at once, unbuffered, as one piece. Failures are ignored:
// the run goes on whether or not anyone reads what it says.
void writeOut(std::string_view text);

// The same for standard error, which only the option parser uses.
void writeErr(std::string_view text);

}  // namespace checksum_submit
