// Numeric IP addresses: the parser agrees with the C library's inet_pton on every text
// without a NUL and refuses every text with one; the canonical text is inet_ntop's and
// reads back as the same address.

#include <arpa/inet.h>

#include "property.h"
#include "util/ip_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  const std::string_view text = inputText(data, size);
  const std::optional<IpAddress> address = parseIpAddress(text);
  if (text.find('\0') != std::string_view::npos) {
    require(!address, "a text with a NUL is no address");
    return 0;
  }
  const std::string terminated(text);
  unsigned char binary[16];
  char written[INET6_ADDRSTRLEN];
  const char* expected = nullptr;
  bool ipv4 = false;
  if (inet_pton(AF_INET, terminated.c_str(), binary) == 1) {
    expected = inet_ntop(AF_INET, binary, written, sizeof written);
    ipv4 = true;
  } else if (inet_pton(AF_INET6, terminated.c_str(), binary) == 1) {
    expected = inet_ntop(AF_INET6, binary, written, sizeof written);
  }
  require(address.has_value() == (expected != nullptr), "accepts what inet_pton accepts");
  if (!address) {
    return 0;
  }
  require(address->ipv4 == ipv4, "IPv4 is told from IPv6 as inet_pton does");
  const std::string canonical = formatIpAddress(*address);
  require(canonical == expected, "the canonical text is inet_ntop's");
  const std::optional<IpAddress> again = parseIpAddress(canonical);
  require(again && again->bytes == address->bytes && again->ipv4 == address->ipv4,
          "the canonical text reads back as the same address");
  return 0;
}
