// Windows: a console, where TERM says nothing, takes colour sequences once it is switched to
// virtual-terminal processing; a console that refuses the switch (before Windows 10) gets
// the code drawn plain. The pipes of mintty's pseudo-terminals (MSYS2, Git Bash) are
// terminals too, which interpret the sequences as TERM says.
#include <windows.h>

#include <cstdlib>
#include <string_view>

#include "console/terminal.h"
#include "util/utf16.h"

namespace checksum_submit {

namespace {

// Whether `handle` is a pipe of a terminal of the Cygwin runtime (namesTerminalPipe).
bool isTerminalPipe(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_PIPE) {
    return false;
  }
  // FILE_NAME_INFO with room for a name far longer than those pipes have.
  struct {
    FILE_NAME_INFO info;
    WCHAR more[MAX_PATH];
  } name{};
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, &name, sizeof(name))) {
    return false;
  }
  return namesTerminalPipe(
      toUtf8(std::wstring_view(name.info.FileName, name.info.FileNameLength / sizeof(WCHAR))));
}

}  // namespace

bool standardOutputIsTerminal() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return GetConsoleMode(output, &mode) != 0 || isTerminalPipe(output);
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
    // mintty interprets the sequences itself, as a terminal on Linux does.
    return isTerminalPipe(output) && allowsColour(true, std::getenv("TERM"));
  }
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace checksum_submit
