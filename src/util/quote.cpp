#include "util/quote.h"

#include <cstdint>

#include "util/utf8.h"

namespace checksum_submit {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += hexDigits[(value >> shift) & 0xf];
  }
}

bool inRange(char32_t c, char32_t low, char32_t high) {
  return c >= low && c <= high;
}

// Shown as it is inside a quoted text: letters, marks, numbers, punctuation, symbols and
// the ASCII space. Code points that no table here knows count as printable.
bool isPrintableCodePoint(char32_t c) {
  if (c < 0x20 || inRange(c, 0x7f, 0x9f)) {
    return false;
  }
  // Spaces other than U+0020: a reader could not tell them from it.
  if (c == 0xa0 || c == 0x1680 || inRange(c, 0x2000, 0x200a) || c == 0x2028 || c == 0x2029 ||
      c == 0x202f || c == 0x205f || c == 0x3000) {
    return false;
  }
  // Format characters: invisible, some of them reorder the text around them.
  if (c == 0xad || inRange(c, 0x600, 0x605) || c == 0x61c || c == 0x6dd || c == 0x70f ||
      inRange(c, 0x890, 0x891) || c == 0x8e2 || c == 0x180e || inRange(c, 0x200b, 0x200f) ||
      inRange(c, 0x202a, 0x202e) || inRange(c, 0x2060, 0x2064) || inRange(c, 0x2066, 0x206f) ||
      c == 0xfeff || inRange(c, 0xfff9, 0xfffb) || c == 0x110bd || c == 0x110cd ||
      inRange(c, 0x13430, 0x1343f) || inRange(c, 0x1bca0, 0x1bca3) ||
      inRange(c, 0x1d173, 0x1d17a) || c == 0xe0001 || inRange(c, 0xe0020, 0xe007f)) {
    return false;
  }
  // Surrogates, private use and noncharacters.
  if (inRange(c, 0xd800, 0xf8ff) || c >= 0xf0000 || inRange(c, 0xfdd0, 0xfdef) ||
      (c & 0xfffe) == 0xfffe) {
    return false;
  }
  return true;
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const Utf8Character decoded = decodeUtf8(text);
    if (decoded.length == 0) {
      out += "\\x";
      appendHex(out, static_cast<std::uint8_t>(text.front()), 2);
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = decoded.codePoint;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (isPrintableCodePoint(c)) {
          out.append(text.substr(0, decoded.length));
        } else if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          appendHex(out, c, 2);
        } else if (c < 0x10000) {
          out += "\\u";
          appendHex(out, c, 4);
        } else {
          out += "\\U";
          appendHex(out, c, 8);
        }
    }
    text.remove_prefix(decoded.length);
  }
  out += '"';
  return out;
}

}  // namespace checksum_submit
