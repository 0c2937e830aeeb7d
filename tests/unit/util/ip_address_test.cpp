#include "util/ip_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace checksum_submit {
namespace {

std::string canonical(std::string_view text) {
  const std::optional<IpAddress> address = parseIpAddress(text);
  return address ? formatIpAddress(*address) : "refused";
}

TEST(IpAddress, ParsesAndWritesTheCanonicalText) {
  const struct {
    const char* text;
    const char* canonical;
    bool ipv4;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"0.0.0.0", "0.0.0.0", true},
      {"255.255.255.255", "255.255.255.255", true},
      {"::", "::", false},
      {"::1", "::1", false},
      {"0:0::1", "::1", false},
      {"2001:0DB8::0001", "2001:db8::1", false},
      {"fe80::", "fe80::", false},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8", false},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3", false},
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4", false},
      {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7", false},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0", false},
      {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8", false},
      {"::ffff:10.1.2.3", "::ffff:10.1.2.3", false},
      {"::FFFF:a01:203", "::ffff:10.1.2.3", false},
      {"::10.1.2.3", "::10.1.2.3", false},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304", false},
  };
  for (const auto& c : cases) {
    const std::optional<IpAddress> address = parseIpAddress(c.text);
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(formatIpAddress(*address), c.canonical) << c.text;
    EXPECT_EQ(address->ipv4, c.ipv4) << c.text;
  }
}

TEST(IpAddress, RefusesAnythingElse) {
  const std::string cases[] = {
      "",
      "1.2.3",
      "1.2.3.4.5",
      "256.1.1.1",
      "1.2.3.1000",
      "01.2.3.4",
      "1.2.3.04",
      "1..2.3",
      " 1.2.3.4",
      "1.2.3.4 ",
      "+1.2.3.4",
      "0x1.2.3.4",
      "localhost",
      ":",
      ":::",
      ":1",
      "1:",
      "::1:",
      "1::2::3",
      "12345::",
      "1:2:3:4:5:6:7",
      "1:2:3:4:5:6:7:8:9",
      "1:2:3:4:5:6:7:8::",
      "::1.2.3.4:5",
      "1:2:3:4:5:6:7:1.2.3.4",
      "::ffff:1.2.3",
      "1.2.3.4::",
      "fe80::1%eth0",
      "::g",
      "[::1]",
      // Text after a NUL is part of the address, not the end of it.
      std::string("10.9.8.7\0xyz", 12),
      std::string("::1\0", 4),
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(parseIpAddress(text)) << text;
  }
}

TEST(IpAddress, GivesBothSpellingsOfAnIpv4AddressTheSameBytes) {
  const std::optional<IpAddress> dotted = parseIpAddress("10.1.2.3");
  const std::optional<IpAddress> mapped = parseIpAddress("::ffff:10.1.2.3");
  ASSERT_TRUE(dotted && mapped);
  EXPECT_EQ(dotted->bytes, mapped->bytes);
  EXPECT_NE(dotted->bytes, parseIpAddress("::10.1.2.3")->bytes);
}

#ifdef __GLIBC__
// The C library's parser and writer were the reference before; generated texts built from
// pieces that sit near the edges of the grammar must give the same answers.
TEST(IpAddress, AgreesWithTheCLibrary) {
  const char* const pieces[] = {"",        "0",     "00",      "1",        "ffff", "FfFf",
                                "12345",   "abc",   "g",       "255",      "256",  "01",
                                "1.2.3.4", "1.2.3", "0.0.0.0", "10.00.1.1"};
  const char* const separators[] = {":", ":", "::", "."};
  std::mt19937 random(20240501);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % 9);
    for (int k = 0; k < count; ++k) {
      if (k > 0) {
        text += separators[random() % std::size(separators)];
      }
      text += pieces[random() % std::size(pieces)];
    }
    unsigned char binary[16];
    char written[INET6_ADDRSTRLEN];
    std::string expected = "refused";
    if (inet_pton(AF_INET, text.c_str(), binary) == 1) {
      expected = inet_ntop(AF_INET, binary, written, sizeof written);
    } else if (inet_pton(AF_INET6, text.c_str(), binary) == 1) {
      expected = inet_ntop(AF_INET6, binary, written, sizeof written);
    }
    accepted += expected != "refused";
    ASSERT_EQ(canonical(text), expected) << text;
  }
  // Enough of them must be addresses for the comparison to say something.
  EXPECT_GT(accepted, 500);
}
#endif

}  // namespace
}  // namespace checksum_submit
