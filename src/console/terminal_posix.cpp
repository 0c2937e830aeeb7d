// Linux and macOS.
#include <unistd.h>

#include <cstdlib>

#include "console/terminal.h"

namespace checksum_submit {

bool standardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool standardOutputAllowsColour() {
  return allowsColour(standardOutputIsTerminal(), std::getenv("TERM"));
}

}  // namespace checksum_submit
