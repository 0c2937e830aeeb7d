/*
 * ASCII-only character tests, trimming, case folding and byte-to-hex writers that use no locale
 * functions, so their results do not depend on the user's settings. hexDigitValue is the one place
 * that reads hex digits, and isAsciiHexDigit reuses it.
 */
#include "util/text.h"

#include <algorithm>

namespace checksum_submit {

namespace {

// Only A to Z move, shifted by the fixed distance between the two letter runs; bytes of UTF-8
// characters outside ASCII pass through unchanged.
char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiAlphanumeric(char c) {
  return isAsciiDigit(c) || isAsciiLetter(c);
}

bool isAsciiHexDigit(char c) {
  return hexDigitValue(c).has_value();
}

std::optional<int> hexDigitValue(char c) {
  if (isAsciiDigit(c)) {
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

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The four-iterator std::equal returns false when the lengths differ, so a text that is only a
  // prefix of the other never matches.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

void appendHexByte(std::string& out, unsigned char byte) {
  static constexpr char digits[] = "0123456789abcdef";
  // The high nibble comes first: 0xA7 appends 'a' and then '7'.
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

void appendPercentEscape(std::string& out, unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  // Upper-case digits, unlike appendHexByte: 0x2f is written as %2F.
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

}  // namespace checksum_submit
