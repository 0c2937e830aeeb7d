/*
 * Turns the raw digest from sha256 into 64 lowercase hexadecimal characters, two per byte.
 */
#include "common/sha256.h"

#include "util/text.h"

namespace checksum_submit {

std::string sha256Hex(std::string_view bytes) {
  const Sha256Digest digest = sha256(bytes);
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const unsigned char byte : digest) {
    appendHexByte(hex, byte);
  }
  return hex;
}

}  // namespace checksum_submit
