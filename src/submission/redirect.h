#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/expected.h"
#include "util/url.h"

namespace checksum_submit {

// What a request sends besides the address.
struct RequestKind {
  std::string method;  // "POST" or "GET"
  bool withBody = false;
};

// What to do with an answer.
enum class RedirectAction {
  final,            // report this answer
  follow,           // send the next request to the address in Location
  missingLocation,  // a redirect that names no address: the submission fails
};

struct RedirectDecision {
  RedirectAction action = RedirectAction::final;
  RequestKind next;  // the next request, when the action is `follow`
};

// What follows an answer with `status` to a request of kind `sent`. `hasLocation` is false
// when the answer has no Location field or an empty one. 301, 302 and 303 turn into a GET
// without a body; 307 and 308 repeat the request as it was.
RedirectDecision decideRedirect(int status, bool hasLocation, const RequestKind& sent);

// The address of the request that follows a redirect from `requestAddress` with `location`,
// or the failure `failed to parse Location header "...": reason`.
Expected<Url> resolveLocation(const Url& requestAddress, std::string_view location);

// The Referer field of a request to `next` that follows one to `previous`: the previous
// address without user information and fragment, or nothing from https to plain http.
std::optional<std::string> refererFor(const Url& previous, const Url& next);

}  // namespace checksum_submit
