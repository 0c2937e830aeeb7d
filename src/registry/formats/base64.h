#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace checksum_submit {

// The two alphabets of RFC 4648: the standard one ("+/", padded with "="), which OpenSSL
// and PEM read, and the URL-safe one ("-_", unpadded), which a terminal's word selection
// takes whole.
enum class Base64Alphabet { standard, url };

// `bytes` in base64 with `alphabet`.
std::string encodeBase64(std::string_view bytes, Base64Alphabet alphabet);

// The bytes that `text` encodes with `alphabet`, or nothing when it is not exactly that
// encoding: another alphabet's character, a blank, padding where it does not belong (or
// missing, in the standard alphabet), or bits left over in the last character.
std::optional<std::string> decodeBase64(std::string_view text, Base64Alphabet alphabet);

}  // namespace checksum_submit
