#include "registry/formats/json_text.h"

#include "util/utf8.h"

namespace checksum_submit {

namespace {

// U+FFFD in UTF-8.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

}  // namespace

JsonValue jsonString(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = decodeUtf8(text).length;
    if (length == 0) {
      valid += replacement;
      text.remove_prefix(1);
    } else {
      valid += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return valid;
}

std::string jsonLine(const JsonValue& value) {
  // dump() throws for a string that is not UTF-8; one that did not pass jsonString gets its
  // bad bytes replaced instead.
  return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

}  // namespace checksum_submit
