// Linux: nettle, which every Debian-like system has (apt's TLS library needs it) and which
// uses the processor's SHA instructions where there are some.
#include "common/sha256.h"

#include <nettle/sha2.h>

namespace checksum_submit {

Sha256Digest sha256(std::string_view bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  Sha256Digest digest;
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

}  // namespace checksum_submit
