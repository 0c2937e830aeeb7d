/*
 * Checks checksum text and shortens it for display: normalizeChecksum accepts exactly
 * checksumDigits characters, each a hex digit by hexDigitValue, and lowercases them, so mixed-case
 * copies of one checksum become equal.
 */
#include "registry/checksum_text.h"

#include "util/text.h"

namespace checksum_submit {

std::optional<int> hexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return std::nullopt;
}

std::optional<std::string> normalizeChecksum(std::string_view text) {
  if (text.size() != checksumDigits) {
    return std::nullopt;
  }
  for (char c : text) {
    if (!hexDigitValue(c)) {
      return std::nullopt;
    }
  }
  return toLowerAscii(text);
}

std::string checksumPrefix(std::string_view checksum) {
  // substr clamps, so a shorter text is kept whole before the ellipsis.
  return std::string(checksum.substr(0, 16)) + "…";
}

}  // namespace checksum_submit
