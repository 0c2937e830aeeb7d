// The SMS declaration. A text that parses gives a lower-case checksum and a time that
// smsMessage writes back into a text that parses the same, also with zeros before the
// time's digits; and every time and checksum made from the input is read back from the
// text smsMessage writes for them.

#include <cstring>

#include "common/protocol.h"
#include "property.h"
#include "util/text.h"

namespace checksum_submit {
namespace {

bool sameDeclaration(const std::optional<SmsDeclaration>& a, const SmsDeclaration& b) {
  return a && a->declaredAt == b.declaredAt && a->checksum == b.checksum;
}

bool isLowerChecksum(std::string_view text) {
  if (text.size() != 64) {
    return false;
  }
  for (char c : text) {
    if (!isAsciiDigit(c) && !(c >= 'a' && c <= 'f')) {
      return false;
    }
  }
  return true;
}

// The declaration in the form smsMessage writes, with `zeros` zeros before the time.
std::string written(const SmsDeclaration& declaration, std::size_t zeros) {
  std::string text = smsMessage(declaration.declaredAt, declaration.checksum);
  text.insert(std::strlen("zglaszam "), zeros, '0');
  return text;
}

}  // namespace
}  // namespace checksum_submit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  const std::string_view text = inputText(data, size);
  if (const std::optional<SmsDeclaration> parsed = parseSmsDeclaration(text)) {
    require(isLowerChecksum(parsed->checksum), "the checksum comes back in lower case");
    require(parsed->declaredAt >= 0, "a declared time is not before 1970");
    for (std::size_t zeros : {0, 1, 17}) {
      require(sameDeclaration(parseSmsDeclaration(written(*parsed, zeros)), *parsed),
              "a declaration written again reads back the same");
    }
  }

  // A time and a checksum made from the input's first 40 bytes.
  if (size >= 40) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    SmsDeclaration made{static_cast<std::int64_t>(bits >> 1), {}};
    for (std::size_t i = 8; i < 40; ++i) {
      appendHexByte(made.checksum, data[i]);
    }
    require(sameDeclaration(parseSmsDeclaration(smsMessage(made.declaredAt, made.checksum)), made),
            "what smsMessage writes reads back");
    require(sameDeclaration(parseSmsDeclaration(" " + written(made, data[0] % 4) + "\r\n"), made),
            "blanks around a declaration and zeros before its time change nothing");
  }
  return 0;
}
