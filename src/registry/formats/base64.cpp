/*
 * Converts bytes to and from base64 in either alphabet of the header's enum: the standard one
 * padded with "=", the URL-safe one without. Both directions look digits up in the same
 * 64-character table from `digits`, so a character's value is its index there.
 */
#include "registry/formats/base64.h"

#include <algorithm>

namespace checksum_submit {

namespace {

const char* digits(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::standard
             ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}

std::optional<unsigned> digitValue(char c, Base64Alphabet alphabet) {
  const std::string_view all = digits(alphabet);
  const auto at = all.find(c);
  return at == std::string_view::npos ? std::nullopt : std::optional<unsigned>(at);
}

}  // namespace

std::string encodeBase64(std::string_view bytes, Base64Alphabet alphabet) {
  const char* const table = digits(alphabet);
  std::string out;
  // Each group of up to three bytes gives count+1 digits. One byte "M" is the group 0x4D0000,
  // which yields "TQ" and, in the standard alphabet, "==" after it.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    unsigned group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0U);
    }
    for (std::size_t k = 0; k <= count; ++k) {
      out += table[(group >> (18 - 6 * k)) & 63];
    }
    if (alphabet == Base64Alphabet::standard) {
      out.append(3 - count, '=');
    }
  }
  return out;
}

std::optional<std::string> decodeBase64(std::string_view text, Base64Alphabet alphabet) {
  if (alphabet == Base64Alphabet::standard) {
    if (text.size() % 4 != 0) {
      return std::nullopt;
    }
    // At most two "=", at the end only.
    const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
    if (padding > 2 || text.size() == padding) {
      return padding == 0 ? std::optional<std::string>("") : std::nullopt;
    }
    text.remove_suffix(padding);
  }
  // One leftover digit holds only 6 bits, too few for a byte.
  if (text.size() % 4 == 1) {
    return std::nullopt;
  }
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (const char c : text) {
    const auto value = digitValue(c, alphabet);
    if (!value) {
      return std::nullopt;
    }
    bits = (bits << 6 | *value) & 0xffffU;
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xffU);
    }
  }
  // The bits of the last character beyond the last byte are zero in the one encoding.
  if ((bits & ((1U << held) - 1)) != 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace checksum_submit
