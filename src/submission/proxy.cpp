/*
 * Decides whether a request goes through a proxy, and which one, from a snapshot of the proxy
 * environment variables. chooseProxy picks a variable by the address's scheme and refuses the HTTP
 * pair in a CGI environment. It then asks bypassesProxy whether the host is reached directly, and
 * only if not does it normalize the value through proxyAddress. bypassesProxy exempts localhost
 * names and loopback addresses first, then gives each trimmed, lowercased list entry to
 * entryMatches with the lowercased host, its parsed address and the port.
 */
#include "submission/proxy.h"

#include <cstdint>
#include <optional>

#include "util/decimal.h"
#include "util/ip_address.h"
#include "util/quote.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

// True when the first `bits` bits of both addresses agree.
bool samePrefix(const IpAddress& a, const IpAddress& b, unsigned bits) {
  // Whole bytes are compared while 8 or more bits remain, then only the top `take` bits of the
  // last byte; bits 12 checks byte 0 fully and the high 4 bits of byte 1, and zero bits match
  // anything.
  for (std::size_t i = 0; i < a.bytes.size() && bits > 0; ++i) {
    const unsigned take = bits >= 8 ? 8 : bits;
    // With take 4, 0xff << 4 is 0xff0, and the cast keeps 0xf0.
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - take));
    if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) {
      return false;
    }
    bits -= take;
  }
  return true;
}

// 127.0.0.0/8, in either spelling, or ::1.
bool isLoopback(const IpAddress& ip) {
  const IpAddress loopback4 = *parseIpAddress("127.0.0.0");
  const IpAddress loopback6 = *parseIpAddress("::1");
  // IPv4 addresses sit after a 96-bit mapped prefix, so the /8 block is 96 + 8 bits of the mapped
  // loopback address.
  return samePrefix(ip, loopback4, 96 + 8) || ip.bytes == loopback6.bytes;
}

std::string_view withoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::string_view withoutTrailingDot(std::string_view host) {
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
  }
  return host;
}

// One entry of the bypass list, already trimmed and in lower case.
bool entryMatches(std::string_view entry, std::string_view host,
                  const std::optional<IpAddress>& hostIp, std::string_view port) {
  if (entry == "*") {
    return true;
  }
  if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
    const std::optional<IpAddress> network = parseIpAddress(entry.substr(0, slash));
    const std::string_view lengthText = entry.substr(slash + 1);
    const std::optional<std::uint64_t> length = parseDecimal(lengthText);
    // A length text longer than 3 characters is refused before its value is used, and a host given
    // by name has no address, so a CIDR entry never matches it.
    if (!network || !hostIp || !length || lengthText.size() > 3) {
      return false;
    }
    // An IPv4 block counts its bits after the 96 of the mapped prefix.
    const std::uint64_t bits = network->ipv4 ? *length + 96 : *length;
    return bits <= 128 && samePrefix(*network, *hostIp, static_cast<unsigned>(bits));
  }

  std::string_view entryHost = entry;
  std::string_view entryPort;
  // The entry is never empty here because bypassesProxy skips empty entries. "[::1]:8080" splits
  // into host "::1" and port "8080", and any other text after "]" rejects the entry.
  if (entry.front() == '[') {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    entryHost = entry.substr(1, close - 1);
    const std::string_view after = entry.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        return false;
      }
      entryPort = after.substr(1);
    }
  } else if (const std::size_t colon = entry.find(':');
             colon != std::string_view::npos &&
             entry.find(':', colon + 1) == std::string_view::npos) {
    // Only a single colon splits off a port, so an unbracketed IPv6 entry such as "::1" stays
    // whole as the host.
    entryHost = entry.substr(0, colon);
    entryPort = entry.substr(colon + 1);
  }
  // An entry without a port covers every port. One with a port must equal the port text exactly,
  // and chooseProxy supplies the scheme's default when the address names none.
  if (!entryPort.empty() && entryPort != port) {
    return false;
  }
  // An IP entry matches only the same address, never a host name.
  if (const std::optional<IpAddress> entryIp = parseIpAddress(entryHost)) {
    return hostIp && entryIp->bytes == hostIp->bytes;
  }
  // Dropping "*." or "." makes "example.com", ".example.com" and "*.example.com" equivalent, each
  // covering the domain and its subdomains.
  if (entryHost.starts_with("*.")) {
    entryHost.remove_prefix(2);
  } else if (entryHost.starts_with('.')) {
    entryHost.remove_prefix(1);
  }
  entryHost = withoutTrailingDot(entryHost);
  // An entry that was only ".", "*." or a dot-ended prefix names nothing.
  if (entryHost.empty()) {
    return false;
  }
  // The suffix counts only at a label boundary: "a.example.com" matches "example.com", while
  // "badexample.com" does not, because the character before the suffix must be '.'.
  return host == entryHost || (host.size() > entryHost.size() && host.ends_with(entryHost) &&
                               host[host.size() - entryHost.size() - 1] == '.');
}

// An empty upper-case variable counts as unset, so the lower-case one is used.
std::string_view firstSet(std::string_view a, std::string_view b) {
  return a.empty() ? b : a;
}

std::string defaultPort(std::string_view scheme) {
  if (scheme == "https") {
    return "443";
  }
  if (scheme == "http") {
    return "80";
  }
  // Every other scheme gets 1080; proxyAddress reaches this only for socks5h.
  return "1080";
}

// The proxy variable's value as the client takes it. A value without a scheme is an http
// proxy; a SOCKS5 proxy resolves host names itself, as an http proxy does.
Expected<std::string> proxyAddress(std::string_view value) {
  const std::string text = value.find("://") == std::string_view::npos
                               ? "http://" + std::string(value)
                               : std::string(value);
  // The error quotes the value as written, password masked, without the added scheme.
  const std::string invalid = "invalid proxy address " + quoteText(maskPassword(value)) + ": ";
  const Expected<Url> parsed = parseUrl(text);
  if (!parsed.ok()) {
    return Failure{invalid + parseFailureReason(text)};
  }
  const Url& url = parsed.value();
  std::string scheme = url.scheme;
  if (scheme == "socks5") {
    scheme = "socks5h";
  }
  if (scheme != "http" && scheme != "https" && scheme != "socks5h") {
    return Failure{invalid + "unsupported proxy scheme " + quoteText(url.scheme)};
  }
  if (!url.hasAuthority || url.host.empty()) {
    return Failure{invalid + "missing host"};
  }
  std::string address = scheme + "://";
  if (url.hasUserinfo) {
    address += url.userinfo + "@";
  }
  return address + url.host + ":" + (url.port.empty() ? defaultPort(scheme) : url.port);
}

}  // namespace

bool bypassesProxy(std::string_view host, std::string_view port, std::string_view noProxyList) {
  // "[::1]", "LOCALHOST." and "localhost" all reduce to the same lowercase name before any check.
  const std::string name = toLowerAscii(withoutTrailingDot(withoutBrackets(host)));
  if (name == "localhost" || name.ends_with(".localhost")) {
    return true;
  }
  const std::optional<IpAddress> ip = parseIpAddress(name);
  if (ip && isLoopback(*ip)) {
    return true;
  }
  // A trailing comma leaves an empty remainder that ends the loop, and empty pieces such as the
  // middle of "a,,b" are skipped.
  while (!noProxyList.empty()) {
    const std::size_t comma = noProxyList.find(',');
    const std::string entry = toLowerAscii(trimBlanks(noProxyList.substr(0, comma)));
    noProxyList =
        comma == std::string_view::npos ? std::string_view() : noProxyList.substr(comma + 1);
    if (!entry.empty() && entryMatches(entry, name, ip, port)) {
      return true;
    }
  }
  return false;
}

Expected<std::string> chooseProxy(const ProxyEnvironment& env, const Url& url) {
  std::string_view value;
  // Only https addresses consult the HTTPS pair, and an empty pair falls back to the HTTP pair.
  if (url.scheme == "https") {
    value = firstSet(env.HTTPS_PROXY, env.https_proxy);
  }
  // The flag is set whenever the HTTP pair is consulted, so the CGI refusal also covers an https
  // address with both HTTPS variables empty.
  bool fromHttpVariable = false;
  if (value.empty()) {
    value = firstSet(env.HTTP_PROXY, env.http_proxy);
    fromHttpVariable = true;
  }
  if (value.empty()) {
    // An empty result means a direct connection, not a failure.
    return std::string();
  }
  // In a CGI program HTTP_PROXY may come from a request's "Proxy:" header, that is from
  // whoever sent the request.
  if (fromHttpVariable && !env.REQUEST_METHOD.empty()) {
    return Failure{"refusing to use HTTP_PROXY value in CGI environment"};
  }
  const std::string port = url.port.empty() ? defaultPort(url.scheme) : url.port;
  // NO_PROXY is checked before the proxy value is parsed, so a bypassed host never fails on a
  // malformed proxy value.
  if (bypassesProxy(url.host, port, firstSet(env.NO_PROXY, env.no_proxy))) {
    return std::string();
  }
  return proxyAddress(value);
}

}  // namespace checksum_submit
