// Windows: a console is read in UTF-16, one line, so that what is typed arrives as UTF-8
// whatever the console's code page; a pipe or a file is read as bytes.
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "console/standard_input.h"
#include "util/utf16.h"

namespace checksum_submit {

namespace {

// A UTF-16 unit takes at most three bytes of UTF-8 (a surrogate pair, two units, four).
constexpr std::size_t utf8BytesPerUnit = 3;

// The most of a line's rest that is read away: far more than a console lets one type.
constexpr std::size_t longestRest = 1 << 20;

// Reads away the rest of a line that did not fit the buffer, as a terminal's line
// discipline does on Linux: it would otherwise answer the next question unasked.
void discardRestOfLine(HANDLE input) {
  std::wstring rest(4096, L'\0');
  for (std::size_t read = 0; read < longestRest; read += rest.size()) {
    DWORD count = 0;
    if (!ReadConsoleW(input, rest.data(), static_cast<DWORD>(rest.size()), &count, nullptr) ||
        count == 0 ||
        std::wstring_view(rest.data(), count).find(L'\n') != std::wstring_view::npos) {
      return;
    }
  }
}

}  // namespace

std::size_t readStandardInput(char* buffer, std::size_t capacity) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    return 0;
  }
  DWORD mode = 0;
  DWORD count = 0;
  if (GetConsoleMode(input, &mode)) {
    std::wstring line(std::max<std::size_t>(capacity / utf8BytesPerUnit, 1), L'\0');
    if (!ReadConsoleW(input, line.data(), static_cast<DWORD>(line.size()), &count, nullptr)) {
      return 0;
    }
    if (count == line.size() && line[count - 1] != L'\n') {
      discardRestOfLine(input);
    }
    const std::string text = toUtf8(std::wstring_view(line.data(), count));
    const std::size_t length = std::min(text.size(), capacity);
    std::copy_n(text.data(), length, buffer);
    return length;
  }
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, MAXDWORD));
  if (!ReadFile(input, buffer, wanted, &count, nullptr)) {
    return 0;
  }
  return count;
}

}  // namespace checksum_submit
