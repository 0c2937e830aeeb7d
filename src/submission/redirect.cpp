/*
 * Decides what follows each HTTP answer in the redirect loop: whether to follow, the next method
 * and body, the next address resolved from Location, and the Referer it carries.
 */
#include "submission/redirect.h"

#include "util/quote.h"

namespace checksum_submit {

RedirectDecision decideRedirect(int status, bool hasLocation, const RequestKind& sent) {
  switch (status) {
    case 301:
    case 302:
    case 303:
      if (!hasLocation) {
        return {RedirectAction::missingLocation, {}};
      }
      // POST becomes GET without a body even for 301 and 302.
      return {RedirectAction::follow, {"GET", false}};
    case 307:
    case 308:
      // Without an address there is nowhere to repeat the request: the answer stands.
      if (!hasLocation) {
        return {RedirectAction::final, {}};
      }
      return {RedirectAction::follow, sent};
    default:
      return {RedirectAction::final, {}};
  }
}

Expected<Url> resolveLocation(const Url& requestAddress, std::string_view location) {
  const Expected<Url> reference = parseUrl(location);
  if (!reference.ok()) {
    return Failure{"failed to parse Location header " + quoteText(maskPassword(location)) + ": " +
                   parseFailureReason(location)};
  }
  return resolveReference(requestAddress, reference.value());
}

std::optional<std::string> refererFor(const Url& previous, const Url& next) {
  // An https-to-http hop sends no Referer.
  if (previous.scheme == "https" && next.scheme == "http") {
    return std::nullopt;
  }
  return formatUrl(withoutUserinfoAndFragment(previous));
}

}  // namespace checksum_submit
