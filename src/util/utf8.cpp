#include "util/utf8.h"

namespace checksum_submit {

namespace {

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the sequence that `lead` begins, 0 when it can't begin one.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

// The range of the second byte excludes overlong forms, surrogates and code points past
// U+10FFFF; later bytes are plain continuation bytes.
bool isValidSecondByte(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return isContinuation(second);
  }
}

// Number of leading bytes of non-empty `bytes` that agree with a valid sequence of
// `length` bytes begun by bytes[0].
std::size_t validPrefixLength(std::string_view bytes, std::size_t length) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t valid = 1;
  while (valid < length && valid < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[valid]);
    if (valid == 1 ? !isValidSecondByte(lead, byte) : !isContinuation(byte)) {
      break;
    }
    ++valid;
  }
  return valid;
}

}  // namespace

Utf8Character decodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = sequenceLength(lead);
  if (length == 0 || validPrefixLength(bytes, length) < length) {
    return {};
  }
  if (length == 1) {
    return {lead, 1};
  }
  char32_t value = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  }
  return {value, length};
}

bool isValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = decodeUtf8(bytes).length;
    if (length == 0) {
      return false;
    }
    bytes.remove_prefix(length);
  }
  return true;
}

bool isIncompleteUtf8Prefix(std::string_view bytes) {
  if (bytes.empty()) {
    return false;
  }
  const std::size_t length = sequenceLength(static_cast<unsigned char>(bytes[0]));
  return length > bytes.size() && validPrefixLength(bytes, length) == bytes.size();
}

}  // namespace checksum_submit
