// Linux and macOS.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "console/terminal.h"

namespace checksum_submit {

bool standardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

std::size_t standardOutputColumns() {
  winsize size{};
  // ioctl fails when standard output is not a terminal, and a terminal whose size was never set
  // may report 0 columns; both give defaultColumns.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return defaultColumns;
  }
  return size.ws_col;
}

bool standardOutputAllowsColour() {
  return allowsColour(standardOutputIsTerminal(), std::getenv("TERM"));
}

}  // namespace checksum_submit
