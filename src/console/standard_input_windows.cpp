// Windows: a console is read in UTF-16, one line, so that what is typed arrives as UTF-8
// whatever the console's code page; a pipe or a file is read as bytes.
#include <windows.h>

#include <algorithm>
#include <string>

#include "console/standard_input.h"
#include "util/utf16.h"

namespace checksum_submit {

namespace {

// A UTF-16 unit takes at most three bytes of UTF-8 (a surrogate pair, two units, four).
constexpr std::size_t utf8BytesPerUnit = 3;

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
