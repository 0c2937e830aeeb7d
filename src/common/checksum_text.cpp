#include "common/checksum_text.h"

#include "util/text.h"

namespace checksum_submit {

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
  return std::string(checksum.substr(0, 16)) + "…";
}

}  // namespace checksum_submit
