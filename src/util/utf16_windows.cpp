/*
 * Converts between UTF-8 and UTF-16 with the Windows API in two passes: the first call, with a
 * null buffer, returns the length needed, and the second fills a string of exactly that size.
 */
#include "util/utf16.h"

#include <windows.h>

namespace checksum_submit {

std::wstring toUtf16(std::string_view text) {
  // Returns at once on empty input, because the API treats a length of 0 as an error.
  if (text.empty()) {
    return {};
  }
  // Passing an explicit length means the input needs no terminating null and the output gets none.
  const int length = static_cast<int>(text.size());
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

std::string toUtf8(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  std::string narrow(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), length,
                                                                  nullptr, 0, nullptr, nullptr)),
                     '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(),
                      static_cast<int>(narrow.size()), nullptr, nullptr);
  return narrow;
}

}  // namespace checksum_submit
