/*
 * Parses and normalizes numeric addresses for the registry: the listen address from "HOST:PORT",
 * the loopback test, the canonical text of an IP, and the contestant's address behind a trusted
 * proxy. Each goes through parseIpAddress and formatIpAddress, so hosts are kept and compared in
 * one canonical form.
 */
#include "registry/http/network_address.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "util/ip_address.h"
#include "util/text.h"

namespace checksum_submit {

std::optional<std::string> canonicalIp(std::string_view text) {
  const std::optional<IpAddress> address = parseIpAddress(text);
  if (!address) {
    return std::nullopt;
  }
  return formatIpAddress(*address);
}

bool isLoopback(const ListenAddress& address) {
  const std::optional<IpAddress> ip = parseIpAddress(address.host);
  if (!ip) {
    return false;
  }
  constexpr std::array<std::uint8_t, 16> ipv6Loopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0, 0, 1};
  if (isIpv4(*ip)) {
    // An IPv4 address's first octet is read at bytes[12], because its four bytes sit at the end of
    // the sixteen.
    return ip->bytes[12] == 127;
  }
  return ip->bytes == ipv6Loopback;
}

Expected<ListenAddress> parseListenAddress(std::string_view text) {
  const Failure malformed{"adres \"" + std::string(text) +
                          "\" nie ma postaci HOST:PORT z adresem IP (np. 127.0.0.1:8080)"};
  // The last colon separates the port, since an IPv6 host holds colons of its own: "[::1]:8080"
  // splits into "[::1]" and "8080".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return malformed;
  }
  std::string_view host = text.substr(0, colon);
  const std::string_view portText = text.substr(colon + 1);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) {
    host = host.substr(1, host.size() - 2);
  }
  unsigned port = 0;
  const auto [end, error] =
      std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The end check refuses trailing text such as "80x", and 65536 fails the range test.
  if (portText.empty() || error != std::errc{} || end != portText.data() + portText.size() ||
      port > 65535) {
    return malformed;
  }
  const std::optional<IpAddress> address = parseIpAddress(host);
  // Brackets go around IPv6 and IPv6 alone.
  if (!address || address->ipv4 == bracketed) {
    return malformed;
  }
  return ListenAddress{formatIpAddress(*address), !address->ipv4, static_cast<std::uint16_t>(port)};
}

std::string clientAddress(const std::string& peer, const std::vector<std::string>& forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
  if (std::find(trustedProxies.begin(), trustedProxies.end(), peer) == trustedProxies.end() ||
      forwardedFor.empty()) {
    return peer;
  }
  // The proxy appends the address it saw to whatever the client claimed, so only the last
  // entry is the proxy's word.
  const std::string& field = forwardedFor.back();
  const std::size_t comma = field.rfind(',');
  const std::string_view last =
      trimBlanks(std::string_view(field).substr(comma == std::string::npos ? 0 : comma + 1));
  return canonicalIp(last).value_or(peer);
}

}  // namespace checksum_submit
