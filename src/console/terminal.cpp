#include "console/terminal.h"

namespace checksum_submit {

namespace {

// Foreground 231 (white) and background 16 (black) of the 256-colour palette: unlike the
// first 16 entries they are not part of a theme, so "light" and "dark" keep their meaning.
constexpr std::string_view lightOnDarkStart = "\x1b[38;5;231;48;5;16m";
constexpr std::string_view attributesReset = "\x1b[0m";

}  // namespace

bool namesTerminalPipe(std::string_view name) {
  for (const std::string_view runtime : {"\\msys-", "\\cygwin-"}) {
    if (name.starts_with(runtime)) {
      name.remove_prefix(runtime.size());
      const std::size_t pty = name.find("-pty");
      return pty != std::string_view::npos && pty > 0 &&
             (name.ends_with("-to-master") || name.ends_with("-from-master"));
    }
  }
  return false;
}

bool allowsColour(bool isTerminal, const char* term) {
  return isTerminal && term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

std::string lightOnDark(std::string_view text) {
  std::string painted;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty()) {
      painted += lightOnDarkStart;
      painted += line;
      // Reset before the newline: a terminal that scrolls fills the new line with the
      // background then in force.
      painted += attributesReset;
    }
    if (end == std::string_view::npos) {
      break;
    }
    painted += '\n';
    text.remove_prefix(end + 1);
  }
  return painted;
}

}  // namespace checksum_submit
