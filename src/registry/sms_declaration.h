#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace checksum_submit {

struct SmsDeclaration {
  std::int64_t declaredAt = 0;  // Unix time written by the contestant's tool
  std::string checksum;         // lower case
};

// The declaration in an SMS text as checksum-submit writes it, "zglaszam <Unix time in
// hexadecimal> plik <64 hexadecimal digits>", blanks around it ignored; nothing for any
// other text. Upper-case digits are accepted, the checksum comes back in lower case.
std::optional<SmsDeclaration> parseSmsDeclaration(std::string_view text);

}  // namespace checksum_submit
