// UTF-8: at every position the decoder agrees with a strict decoder written another way,
// and a text counts as the unfinished start of a character exactly when some continuation
// bytes would make it one.

#include "util/utf8.h"
#include "property.h"
#include "strict_utf8.h"

namespace checksum_submit {
namespace {

// True when `bytes` are shorter than a character and bytes added to them can finish one.
// The second byte's allowed ranges (80-8F, 80-9F, 90-BF, A0-BF, 80-BF) each hold 80, 90
// or A0, and later bytes may all be 80.
bool canBeFinished(std::string_view bytes) {
  for (const char second : {'\x80', '\x90', '\xA0'}) {
    for (std::size_t added = 1; added <= 3; ++added) {
      std::string longer(bytes);
      for (std::size_t k = 0; k < added; ++k) {
        longer += longer.size() == 1 ? second : '\x80';
      }
      const auto c = decodeStrictly(longer);
      if (c && c->length == longer.size()) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace
}  // namespace checksum_submit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  std::string_view text = inputText(data, size);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    const Utf8Character ours = decodeUtf8(rest);
    const auto strict = decodeStrictly(rest);
    require((ours.length != 0) == strict.has_value(), "valid where the strict decoder is");
    if (strict) {
      require(ours.length == strict->length && ours.codePoint == strict->codePoint,
              "the same character as the strict decoder");
    }
    const std::string_view head = rest.substr(0, 4);
    for (std::size_t n = 1; n <= head.size(); ++n) {
      require(isIncompleteUtf8Prefix(head.substr(0, n)) == canBeFinished(head.substr(0, n)),
              "unfinished exactly when more bytes can finish the character");
    }
  }
  require(!isIncompleteUtf8Prefix({}), "nothing is no unfinished character");
  return 0;
}
