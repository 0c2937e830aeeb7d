#pragma once

#include <string>
#include <string_view>

#include "util/expected.h"

namespace checksum_submit {

// SHA-256 of `bytes` as 64 lowercase hexadecimal digits. Fails only when the crypto
// library can't provide the digest.
Expected<std::string> sha256Hex(std::string_view bytes);

}  // namespace checksum_submit
