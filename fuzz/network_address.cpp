// The registry's addresses. The input's lines: a listen address, a peer and X-Forwarded-For
// fields. A listen address that parses is written again and parses the same, with a
// canonical host; the contestant's address is the peer, or, from a trusted proxy, the
// canonical form of the last address the proxy appended.

#include "registry/http/network_address.h"
#include "property.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  const std::vector<std::string_view> lines = splitAt(inputText(data, size), '\n');

  const Expected<ListenAddress> listen = parseListenAddress(lines[0]);
  if (listen.ok()) {
    const ListenAddress& address = listen.value();
    require(canonicalIp(address.host) == address.host, "the host is canonical");
    require(lines[0].find('\0') == std::string_view::npos, "a text with a NUL is no address");
    const std::string host = address.ipv6 ? "[" + address.host + "]" : address.host;
    const Expected<ListenAddress> again =
        parseListenAddress(host + ":" + std::to_string(address.port));
    require(again.ok() && again.value().host == address.host &&
                again.value().ipv6 == address.ipv6 && again.value().port == address.port,
            "a listen address written again parses the same");
  }
  if (const std::optional<std::string> canonical = canonicalIp(lines[0])) {
    require(canonicalIp(*canonical) == canonical, "a canonical address stays as it is");
  }

  if (lines.size() < 2) {
    return 0;
  }
  const std::string peer(lines[1]);
  const std::vector<std::string> forwardedFor(lines.begin() + 2, lines.end());
  const std::vector<std::string> trusted = {"127.0.0.1", "::1"};
  const std::string client = clientAddress(peer, forwardedFor, trusted);
  const bool fromProxy = (peer == "127.0.0.1" || peer == "::1") && !forwardedFor.empty();
  if (!fromProxy) {
    require(client == peer, "without a trusted proxy the peer is the contestant");
    return 0;
  }
  const std::string& field = forwardedFor.back();
  const std::size_t comma = field.rfind(',');
  const std::string_view last =
      trimBlanks(std::string_view(field).substr(comma == std::string::npos ? 0 : comma + 1));
  require(client == canonicalIp(last).value_or(peer),
          "a trusted proxy's last address, canonical, or the proxy itself");
  require(client.find('\0') == std::string::npos, "the contestant's address holds no NUL");
  return 0;
}
