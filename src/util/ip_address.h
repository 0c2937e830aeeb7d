#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace checksum_submit {

// A numeric IPv4 or IPv6 address.
struct IpAddress {
  // IPv4 in its IPv4-mapped form (::ffff:a.b.c.d), so that both spellings of one address
  // have the same bytes.
  std::array<std::uint8_t, 16> bytes{};
  bool ipv4 = false;  // written as four decimal numbers
};

// The address that all of `text` writes: IPv4 as four numbers of 0-255 without leading
// zeros, or IPv6 as hexadecimal groups with at most one "::" and perhaps IPv4 at the end.
// Nothing for any other text, one with a NUL in it too.
std::optional<IpAddress> parseIpAddress(std::string_view text);

// True for an IPv4 address, written as one or as IPv4-mapped IPv6 (::ffff:a.b.c.d): the same
// host however a dual-stack listener reports it.
bool isIpv4(const IpAddress& address);

// The canonical text of `address`: IPv4 as four numbers; IPv6 in lower case with the first
// of the longest runs of two or more zero groups as "::", and the IPv4-mapped and
// IPv4-compatible addresses ending in IPv4 form.
std::string formatIpAddress(const IpAddress& address);

}  // namespace checksum_submit
