// Windows: a console is written in UTF-16, so that the Polish letters and the code's block
// characters show whatever the console's code page; anything else (a pipe, a file) gets the
// bytes unchanged, line feeds without a CR, as on Linux.
#include "common/output.h"

#include <windows.h>

#include <algorithm>

#include "util/utf16.h"

namespace checksum_submit {

namespace {

constexpr DWORD largestWrite = 1 << 20;

void writeAll(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return;
  }
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = toUtf16(text);
    std::wstring_view left = wide;
    while (!left.empty()) {
      DWORD written = 0;
      const auto size = static_cast<DWORD>(std::min<std::size_t>(left.size(), largestWrite));
      if (!WriteConsoleW(handle, left.data(), size, &written, nullptr) || written == 0) {
        return;
      }
      left.remove_prefix(written);
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(text.size(), largestWrite));
    if (!WriteFile(handle, text.data(), size, &written, nullptr) || written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

}  // namespace

// Windows has no SIGPIPE: a write to a pipe without a reader fails, and failed writes are
// ignored.
void keepRunningWithoutReader() {}

void writeOut(std::string_view text) {
  writeAll(STD_OUTPUT_HANDLE, text);
}

void writeErr(std::string_view text) {
  writeAll(STD_ERROR_HANDLE, text);
}

}  // namespace checksum_submit
