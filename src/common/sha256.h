#pragma once

#include <array>
#include <string>
#include <string_view>

namespace checksum_submit {

using Sha256Digest = std::array<unsigned char, 32>;

// SHA-256 of `bytes` (FIPS 180-4), from the platform's own digest code. It reads no
// configuration and no environment, so nothing on the machine can change or block it.
Sha256Digest sha256(std::string_view bytes);

// sha256 of `bytes` as 64 lowercase hexadecimal digits, high digit of each byte first.
std::string sha256Hex(std::string_view bytes);

}  // namespace checksum_submit
