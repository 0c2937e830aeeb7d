// Windows: a console, where TERM says nothing, takes colour sequences once it is switched to
// virtual-terminal processing; a console that refuses the switch (before Windows 10) gets
// the code drawn plain.
#include <windows.h>

#include "console/terminal.h"

namespace checksum_submit {

bool standardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// A console wraps lines at the width of its buffer, not of its window.
std::size_t standardOutputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) || info.dwSize.X <= 0) {
    return defaultColumns;
  }
  return static_cast<std::size_t>(info.dwSize.X);
}

bool standardOutputAllowsColour() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(output, &mode)) {
    return false;
  }
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace checksum_submit
