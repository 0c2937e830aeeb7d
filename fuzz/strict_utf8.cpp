#include "strict_utf8.h"

namespace checksum_submit {

std::optional<StrictCharacter> decodeStrictly(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  while (length < 8 && (lead & (0x80u >> length)) != 0) {
    ++length;
  }
  if (length == 0) {
    return StrictCharacter{lead, 1};
  }
  if (length == 1 || length > 4 || bytes.size() < length) {
    return std::nullopt;
  }
  char32_t value = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte & 0xC0) != 0x80) {
      return std::nullopt;
    }
    value = value << 6 | (byte & 0x3F);
  }
  constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return StrictCharacter{value, length};
}

bool isWellFormedUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto c = decodeStrictly(bytes);
    if (!c) {
      return false;
    }
    bytes.remove_prefix(c->length);
  }
  return true;
}

std::string encodeUtf8(char32_t codePoint) {
  std::string out;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | codePoint >> 6);
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | codePoint >> 12);
    out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | codePoint >> 18);
    out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return out;
}

}  // namespace checksum_submit
