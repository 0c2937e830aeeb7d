// macOS: CommonCrypto, part of libSystem on every Mac.
#include "common/sha256.h"

#include <CommonCrypto/CommonDigest.h>

#include <algorithm>
#include <cstdint>

namespace checksum_submit {

Sha256Digest sha256(std::string_view bytes) {
  CC_SHA256_CTX context;
  CC_SHA256_Init(&context);
  // CC_LONG is 32 bits wide: longer inputs go in pieces.
  constexpr std::size_t piece = UINT32_MAX;
  while (!bytes.empty()) {
    const std::size_t length = std::min(bytes.size(), piece);
    CC_SHA256_Update(&context, bytes.data(), static_cast<CC_LONG>(length));
    bytes.remove_prefix(length);
  }
  Sha256Digest digest;
  CC_SHA256_Final(digest.data(), &context);
  return digest;
}

}  // namespace checksum_submit
