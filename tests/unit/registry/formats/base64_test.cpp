#include "registry/formats/base64.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

TEST(Base64, EncodesAsRfc4648AndReadsBackOnlyThatEncoding) {
  // RFC 4648's test vectors, and bytes that differ between the alphabets.
  const struct {
    std::string bytes;
    const char* standard;
    const char* url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {std::string("\0\0\0", 3), "AAAA", "AAAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeBase64(c.bytes, Base64Alphabet::standard), c.standard);
    EXPECT_EQ(encodeBase64(c.bytes, Base64Alphabet::url), c.url);
    EXPECT_EQ(decodeBase64(c.standard, Base64Alphabet::standard), c.bytes) << c.standard;
    EXPECT_EQ(decodeBase64(c.url, Base64Alphabet::url), c.bytes) << c.url;
  }
  const struct {
    const char* text;
    Base64Alphabet alphabet;
  } refused[] = {
      {"Zg", Base64Alphabet::standard},    // padding missing
      {"Zg==", Base64Alphabet::url},       // padding in the unpadded alphabet
      {"Zg=", Base64Alphabet::standard},   // a length no encoding has
      {"Z===", Base64Alphabet::standard},  // three "="
      {"====", Base64Alphabet::standard}, {"Z=g=", Base64Alphabet::standard},  // "=" inside
      {"Z", Base64Alphabet::url},          // six bits are no byte
      {"Zh", Base64Alphabet::url},         // bits left over: not the encoding of "f"
      {"Zm9=", Base64Alphabet::standard},  // the same with padding
      {"-_-_", Base64Alphabet::standard},  // the other alphabet
      {"+/+/", Base64Alphabet::url},      {"Zm 9v", Base64Alphabet::url},  // a blank
  };
  for (const auto& c : refused) {
    EXPECT_EQ(decodeBase64(c.text, c.alphabet), std::nullopt) << c.text;
  }
}

}  // namespace
}  // namespace checksum_submit
