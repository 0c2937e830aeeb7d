#pragma once

#include <string>
#include <string_view>

#include "util/expected.h"
#include "util/url.h"

namespace checksum_submit {

// The environment variables that decide the proxy, read once per submission. An unset
// variable is empty.
struct ProxyEnvironment {
  std::string HTTPS_PROXY;
  std::string https_proxy;
  std::string HTTP_PROXY;
  std::string http_proxy;
  std::string NO_PROXY;
  std::string no_proxy;
  std::string REQUEST_METHOD;
};

// True when `host` (as an address writes it, IPv6 in brackets) on `port` is reached
// directly: "localhost", names under ".localhost", loopback addresses, and the hosts that
// `noProxyList` names (comma-separated: "*", domains that also cover their subdomains, with
// or without a leading "." or "*.", IP addresses, CIDR blocks, each optionally with ":port").
bool bypassesProxy(std::string_view host, std::string_view port, std::string_view noProxyList);

// The proxy of a request to `url` as the client takes it ("scheme://[user@]host:port"), or
// "" for a direct connection. An https address uses HTTPS_PROXY, else https_proxy, else
// HTTP_PROXY, else http_proxy; a plain http address only the last two. Fails when the proxy
// comes from HTTP_PROXY or http_proxy while REQUEST_METHOD is set, or when it doesn't parse.
Expected<std::string> chooseProxy(const ProxyEnvironment& env, const Url& url);

}  // namespace checksum_submit
