// Proxy settings. The input's lines: a host, a port, a NO_PROXY list and a proxy value.
// A host bypasses the proxy for a list exactly when it does for one of its entries, in
// any order and any case; a chosen proxy is an address with a scheme, host and port; a
// refused value is named in words that hold no part of its password.

#include <algorithm>

#include "property.h"
#include "strict_utf8.h"
#include "submission/proxy.h"
#include "util/text.h"

namespace checksum_submit {
namespace {

constexpr std::string_view password = "S3cr3tPw";

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

void checkBypass(std::string_view host, std::string_view port, std::string_view list) {
  const bool bypassed = bypassesProxy(host, port, list);
  std::vector<std::string_view> entries = splitAt(list, ',');
  bool anyEntry = bypassesProxy(host, port, "");
  for (std::string_view entry : entries) {
    anyEntry = anyEntry || bypassesProxy(host, port, entry);
  }
  require(bypassed == anyEntry, "a list bypasses exactly when one of its entries does");
  std::reverse(entries.begin(), entries.end());
  std::string reversed;
  for (std::string_view entry : entries) {
    reversed += reversed.empty() ? "" : ",";
    reversed += entry;
  }
  require(bypassesProxy(host, port, reversed) == bypassed, "the order of the list does not count");
  require(bypassesProxy(upperAscii(host), port, upperAscii(list)) == bypassed,
          "the case of names does not count");
}

// `withPassword`: `value` holds the known password in its user information, and nowhere else.
void checkChoice(std::string_view host, std::string_view port, std::string_view list,
                 const std::string& value, bool withPassword) {
  const Expected<Url> url = parseUrl("https://" + std::string(host) +
                                     (port.empty() ? "" : ":" + std::string(port)) + "/");
  if (!url.ok()) {
    return;
  }
  ProxyEnvironment env;
  env.HTTPS_PROXY = value;
  env.NO_PROXY = std::string(list);
  const Expected<std::string> proxy = chooseProxy(env, url.value());
  if (!proxy.ok()) {
    require(isWellFormedUtf8(proxy.error()), "a refusal is UTF-8");
    for (char c : proxy.error()) {
      require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a refusal holds no control");
    }
    require(!withPassword || proxy.error().find(password) == std::string::npos,
            "a refusal does not show the password");
    return;
  }
  if (proxy.value().empty()) {
    require(
        value.empty() || bypassesProxy(url.value().host,
                                       url.value().port.empty() ? "443" : url.value().port, list),
        "no proxy only for a host that bypasses it");
    return;
  }
  const Expected<Url> chosen = parseUrl(proxy.value());
  require(chosen.ok(), "a chosen proxy parses");
  const Url& p = chosen.value();
  require(p.scheme == "http" || p.scheme == "https" || p.scheme == "socks5h",
          "a chosen proxy has a scheme the client speaks");
  require(p.hasAuthority && !p.host.empty() && !p.port.empty(),
          "a chosen proxy has a host and a port");
}

}  // namespace
}  // namespace checksum_submit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  const std::vector<std::string_view> lines = splitAt(inputText(data, size), '\n');
  if (lines.size() < 3) {
    return 0;
  }
  const std::string_view host = lines[0];
  const std::string_view port = lines[1];
  const std::string_view list = lines[2];
  checkBypass(host, port, list);
  if (lines.size() < 4) {
    return 0;
  }
  // A fifth line, a user name, puts user information with a known password in front of the
  // proxy's host, after the scheme if there is one; a "/", "?", "#" or "@" in the name or
  // before the scheme's "://" would make it part of something else.
  std::string value(lines[3]);
  const std::size_t separator = value.find("://");
  bool withPassword = false;
  if (lines.size() >= 5 && lines[4].find_first_of("/?#@") == std::string_view::npos &&
      value.substr(0, separator).find_first_of("/?#@") == std::string::npos &&
      value.find(password) == std::string::npos && lines[4].find(password) == std::string::npos) {
    const std::size_t at = separator == std::string::npos ? 0 : separator + 3;
    value.insert(at, std::string(lines[4]) + ":" + std::string(password) + "@");
    withPassword = true;
  }
  checkChoice(host, port, list, value, withPassword);
  return 0;
}
