/*
 * Tests parseListenAddress, which accepts only a numeric IPv4 host or a bracketed IPv6 host, then
 * a colon and a decimal port up to 65535. It returns the host in canonical form, an IPv6 flag and
 * the port. It also tests isLoopback, which is true for 127/8, for ::1 and for the IPv4-mapped
 * loopback form. Finally it tests clientAddress, which believes X-Forwarded-For only from a
 * trusted peer.
 */
#include "registry/http/network_address.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

TEST(ParseListenAddress, TakesNumericHostAndPort) {
  const struct {
    const char* text;
    const char* host;
    bool ipv6;
    std::uint16_t port;
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", false, 8080},
      {"0.0.0.0:1", "0.0.0.0", false, 1},
      {"127.0.0.1:0", "127.0.0.1", false, 0},
      {"[::1]:65535", "::1", true, 65535},
      {"[0:0::1]:80", "::1", true, 80},
  };
  // Port 0 is accepted, and an IPv6 host is returned in canonical form without brackets.
  for (const auto& c : cases) {
    const auto parsed = parseListenAddress(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.value().host, c.host);
    EXPECT_EQ(parsed.value().ipv6, c.ipv6);
    EXPECT_EQ(parsed.value().port, c.port);
  }
  // These are refused: no port, an empty port, an out-of-range port, a host name, unbracketed
  // IPv6, bracketed IPv4, a short IPv4 address, and trailing or signed port text.
  for (const char* text :
       {"", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "localhost:8080", "::1:8080",
        "[127.0.0.1]:80", "1.2.3:80", "127.0.0.1:80x", "127.0.0.1:+80"}) {
    EXPECT_FALSE(parseListenAddress(text).ok()) << text;
  }
  // The host ends at the bracket, not at a NUL before it.
  EXPECT_FALSE(parseListenAddress(std::string("[::1\0\0\0]:443", 12)).ok());
}

TEST(IsLoopback, IsOnlyWhatThisMachineAloneReaches) {
  for (const char* text : {"127.0.0.1:1", "127.255.0.9:1", "[::1]:1", "[::ffff:127.0.0.1]:1"}) {
    EXPECT_TRUE(isLoopback(parseListenAddress(text).value())) << text;
  }
  for (const char* text :
       {"0.0.0.0:1", "10.0.0.5:1", "128.0.0.1:1", "[::]:1", "[::2]:1", "[2001:db8::1]:1"}) {
    EXPECT_FALSE(isLoopback(parseListenAddress(text).value())) << text;
  }
}

TEST(ClientAddress, BelievesForwardedForOnlyFromTrustedProxies) {
  const std::vector<std::string> trusted = {"127.0.0.1", "::1"};
  const struct {
    const char* peer;
    std::vector<std::string> forwardedFor;
    const char* client;
  } cases[] = {
      {"127.0.0.1", {}, "127.0.0.1"},
      {"127.0.0.1", {"203.0.113.5"}, "203.0.113.5"},
      {"127.0.0.1", {"10.0.0.1, 203.0.113.5"}, "203.0.113.5"},
      {"127.0.0.1", {"10.0.0.1,203.0.113.5 "}, "203.0.113.5"},
      {"127.0.0.1", {"10.0.0.1", "198.51.100.7"}, "198.51.100.7"},
      {"::1", {"2001:0db8::0001"}, "2001:db8::1"},
      {"127.0.0.1", {"203.0.113.5, unknown"}, "127.0.0.1"},
      {"127.0.0.1", {""}, "127.0.0.1"},
      {"127.0.0.1", {std::string("203.0.113.5\0x", 13)}, "127.0.0.1"},
      {"127.0.0.1", {std::string("10.9.8.7\0xyz", 12)}, "127.0.0.1"},
      {"198.51.100.9", {"203.0.113.5"}, "198.51.100.9"},
  };
  // The last entry of the last header is taken, with spaces trimmed and IPv6 canonicalised. If
  // that entry is not a whole address, for example a word, an empty string or text with an
  // embedded NUL, the peer is used instead. A peer not in the trusted list is always used as is.
  for (const auto& c : cases) {
    EXPECT_EQ(clientAddress(c.peer, c.forwardedFor, trusted), c.client) << c.peer;
  }
  // With no trusted proxies the header is never believed.
  EXPECT_EQ(clientAddress("127.0.0.1", {"203.0.113.5"}, {}), "127.0.0.1");
}

}  // namespace
}  // namespace checksum_submit
