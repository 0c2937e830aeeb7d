#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace checksum_submit {

struct ListenAddress {
  std::string host;  // a numeric IPv4 or IPv6 address, canonical form
  bool ipv6 = false;
  std::uint16_t port = 0;
};

// "HOST:PORT" with a numeric host ("[...]" around an IPv6 one) and a port of 0-65535, where
// 0 lets the kernel pick a free one.
Expected<ListenAddress> parseListenAddress(std::string_view text);

// True for an address only this machine reaches: 127.0.0.0/8 or ::1.
bool isLoopback(const ListenAddress& address);

// The canonical text of a numeric IPv4 or IPv6 address; nothing when `text` is none.
std::optional<std::string> canonicalIp(std::string_view text);

// The contestant's address: the peer's, or, when the peer is one of `trustedProxies`, the
// last address of the X-Forwarded-For fields (`forwardedFor`, in the order received) that
// the proxy appended. A proxy that sent no usable address leaves its own.
std::string clientAddress(const std::string& peer, const std::vector<std::string>& forwardedFor,
                          const std::vector<std::string>& trustedProxies);

}  // namespace checksum_submit
