/*
 * Hashes the bytes with OpenSSL's one-shot EVP_Digest and writes each digest byte as hex through
 * appendHexByte.
 */
#include "submission/sha256.h"
#include "util/text.h"

#include <openssl/evp.h>

#include <array>

namespace checksum_submit {

Expected<std::string> sha256Hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int length = 0;
  // Any length but 32 counts as failure, so only a SHA-256-sized digest is encoded.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != 32) {
    return Failure{"SHA-256 unavailable in the crypto library"};
  }
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    appendHexByte(hex, digest[i]);
  }
  return hex;
}

}  // namespace checksum_submit
