/*
 * Writes text as a JSON string literal, decoding it one UTF-8 character at a time. Quotes,
 * backslashes and control characters are escaped; every other character is copied as its original
 * bytes.
 */
#include "registry/json_text.h"

#include <cstdio>

#include "util/utf8.h"

namespace checksum_submit {

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const Utf8Character c = decodeUtf8(text);
    // An undecodable byte is replaced on its own, and decoding resumes at the next byte.
    if (c.length == 0) {
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    const char32_t code = c.codePoint;
    if (code == U'"' || code == U'\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code == U'\n') {
      out += "\\n";
    } else if (code == U'\t') {
      out += "\\t";
    } else if (code == U'\r') {
      out += "\\r";
    } else if (code < 0x20 || code == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
      out += escape;
    } else {
      out += text.substr(0, c.length);
    }
    text.remove_prefix(c.length);
  }
  return out + "\"";
}

}  // namespace checksum_submit
