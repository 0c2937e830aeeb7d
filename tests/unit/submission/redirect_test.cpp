#include "submission/redirect.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

Url parsed(const std::string& text) {
  const Expected<Url> url = parseUrl(text);
  EXPECT_TRUE(url.ok()) << text;
  return url.ok() ? url.value() : Url{};
}

TEST(DecideRedirect, FollowsOnlyRedirectsThatNameAnAddress) {
  const RequestKind post{"POST", true};
  const RequestKind get{"GET", false};
  const struct {
    int status;
    bool hasLocation;
    RequestKind sent;
    RedirectAction action;
    RequestKind next;
  } cases[] = {
      {301, true, post, RedirectAction::follow, get},
      {302, true, post, RedirectAction::follow, get},
      {303, true, post, RedirectAction::follow, get},
      {303, true, get, RedirectAction::follow, get},
      {307, true, post, RedirectAction::follow, post},
      {308, true, post, RedirectAction::follow, post},
      // A 307 or 308 repeats the request it answers, a GET too.
      {307, true, get, RedirectAction::follow, get},
      {308, true, get, RedirectAction::follow, get},
      {301, false, post, RedirectAction::missingLocation, {}},
      {302, false, get, RedirectAction::missingLocation, {}},
      {303, false, post, RedirectAction::missingLocation, {}},
      {307, false, post, RedirectAction::final, {}},
      {308, false, post, RedirectAction::final, {}},
      {200, true, post, RedirectAction::final, {}},
      {201, false, post, RedirectAction::final, {}},
      {300, true, post, RedirectAction::final, {}},
      {304, true, post, RedirectAction::final, {}},
      {305, true, post, RedirectAction::final, {}},
      {500, true, post, RedirectAction::final, {}},
  };
  for (const auto& c : cases) {
    const RedirectDecision decision = decideRedirect(c.status, c.hasLocation, c.sent);
    EXPECT_EQ(decision.action, c.action)
        << c.status << " " << c.hasLocation << " " << c.sent.method;
    if (c.action == RedirectAction::follow) {
      EXPECT_EQ(decision.next.method, c.next.method) << c.status << " " << c.sent.method;
      EXPECT_EQ(decision.next.withBody, c.next.withBody) << c.status << " " << c.sent.method;
    }
  }
}

TEST(ResolveLocation, ResolvesAgainstTheRequestAddressOrExplainsTheFailure) {
  const Url request = parsed("https://submit.example:8443/api/v1/checksum?a=1#top");
  const struct {
    std::string location;
    std::string result;  // the address, or the failure's text
  } cases[] = {
      {"https://other.example/x", "https://other.example/x"},
      {"//other.example/x", "https://other.example/x"},
      {"http://other.example", "http://other.example"},
      {"/done", "https://submit.example:8443/done"},
      {"done?b=2", "https://submit.example:8443/api/v1/done?b=2"},
      {"../x", "https://submit.example:8443/api/x"},
      {"../../../../x", "https://submit.example:8443/x"},
      {"?b=2", "https://submit.example:8443/api/v1/checksum?b=2"},
      {"#frag", "https://submit.example:8443/api/v1/checksum?a=1#frag"},
      {"", "https://submit.example:8443/api/v1/checksum?a=1"},
      {"/a b/\xc5\xbc", "https://submit.example:8443/a%20b/%C5%BC"},
      {"ftp://files.example/x", "ftp://files.example/x"},
      {"%zz", R"(failed to parse Location header "%zz": invalid URL escape "%zz")"},
      {"/a%zz", R"(failed to parse Location header "/a%zz": invalid URL escape "%zz")"},
      {"http://[::1", R"(failed to parse Location header "http://[::1": missing ']' in host)"},
      {"https://h:x/",
       R"(failed to parse Location header "https://h:x/": invalid port ":x" after host)"},
      {"/a\tb", R"(failed to parse Location header "/a\tb": invalid control character in URL)"},
      {"\xff:x",
       R"(failed to parse Location header "\xff:x": first path segment in URL cannot contain colon)"},
      // The password stays hidden, in the value and in the reason.
      {"https://jan:tajne@ho st/x",
       R"(failed to parse Location header "https://jan:***@ho st/x": invalid character " " in host name)"},
      {"https://jan:ta/jne@h/x",
       R"(failed to parse Location header "https://jan:***@h/x": invalid userinfo)"},
  };
  for (const auto& c : cases) {
    const Expected<Url> next = resolveLocation(request, c.location);
    EXPECT_EQ(next.ok() ? formatUrl(next.value()) : next.error(), c.result) << c.location;
  }
}

TEST(RefererFor, NamesThePreviousAddressUnlessSecurityIsDropped) {
  const struct {
    const char* previous;
    const char* next;
    std::optional<std::string> referer;
  } cases[] = {
      {"https://submit.example/api/v1/checksum", "https://submit.example/x",
       "https://submit.example/api/v1/checksum"},
      {"https://user:secret@submit.example:8443/a?q=1#f", "https://other.example/",
       "https://submit.example:8443/a?q=1"},
      {"https://submit.example/a", "http://submit.example/b", std::nullopt},
      {"http://submit.example/a", "https://submit.example/b", "http://submit.example/a"},
      {"http://submit.example/a", "http://submit.example/b", "http://submit.example/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refererFor(parsed(c.previous), parsed(c.next)), c.referer) << c.previous;
  }
}

}  // namespace
}  // namespace checksum_submit
