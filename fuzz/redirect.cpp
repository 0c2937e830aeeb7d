// Redirects. The input's first byte picks the address the request went to and a status,
// the rest is the Location value. The next address reads back as itself with the host it
// names, a refused Location is named in words without its password, and the Referer holds
// no user information and no fragment.

#include "submission/redirect.h"
#include "property.h"
#include "strict_utf8.h"

namespace checksum_submit {
namespace {

constexpr std::string_view password = "S3cr3tPw";

constexpr const char* requestAddresses[] = {
    "https://submit.zpx.pl/api/v1/checksum",
    "https://user:S3cr3tPw@submit.zpx.pl:8443/a/b?q#f",
    "http://[::1]:47443",
    "https://127.0.0.1/api/v1/checksum?x",
};

constexpr int statuses[] = {200, 301, 302, 303, 307, 308, 404};

}  // namespace
}  // namespace checksum_submit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  if (size == 0) {
    return 0;
  }
  const Url request = parseUrl(requestAddresses[data[0] % std::size(requestAddresses)]).value();
  const int status = statuses[data[0] / std::size(requestAddresses) % std::size(statuses)];
  const std::string_view location = inputText(data + 1, size - 1);

  const RequestKind post{"POST", true};
  const RedirectDecision decision = decideRedirect(status, !location.empty(), post);
  const bool redirect =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  require((decision.action == RedirectAction::follow) == (redirect && !location.empty()),
          "only a redirect with an address is followed");
  if (decision.action == RedirectAction::follow) {
    require(decision.next.withBody == (status >= 307), "only 307 and 308 send the body again");
  }

  const Expected<Url> next = resolveLocation(request, location);
  if (!next.ok()) {
    const std::string& error = next.error();
    require(error.starts_with("failed to parse Location header "), "a refusal says what failed");
    require(isWellFormedUtf8(error), "a refusal is UTF-8");
    for (char c : error) {
      require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a refusal holds no control");
    }
    // A password is what stands between ":" and "@" after the scheme; elsewhere the same
    // letters are just part of the address.
    const std::size_t scheme = location.find("://");
    const std::size_t secret = location.find(":" + std::string(password) + "@");
    const bool hasPassword = scheme != std::string_view::npos && secret != std::string_view::npos &&
                             secret > scheme && location.find(password) == location.rfind(password);
    require(!hasPassword || error.find(password) == std::string::npos,
            "a refusal does not show a password");
    return 0;
  }
  const Url& target = next.value();
  const std::string text = formatUrl(target);
  const Expected<Url> again = parseUrl(text);
  require(again.ok(), "the next address parses");
  require(again.value().hasAuthority == target.hasAuthority && again.value().host == target.host &&
              again.value().port == target.port && again.value().scheme == target.scheme,
          "the next address reads back with its own host");

  const std::optional<std::string> referer = refererFor(request, target);
  require(referer.has_value() == !(request.scheme == "https" && target.scheme == "http"),
          "no Referer from https to http");
  if (referer) {
    const Expected<Url> sent = parseUrl(*referer);
    require(sent.ok() && !sent.value().hasUserinfo && !sent.value().hasFragment,
            "the Referer has no user information and no fragment");
    require(sent.value().host == request.host, "the Referer names the previous host");
  }
  return 0;
}
