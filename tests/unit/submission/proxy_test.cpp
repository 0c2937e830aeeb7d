#include "submission/proxy.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace checksum_submit {
namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

ProxyEnvironment environment(const Variables& variables) {
  ProxyEnvironment env;
  for (const auto& [name, value] : variables) {
    std::string* field = name == "HTTPS_PROXY"      ? &env.HTTPS_PROXY
                         : name == "https_proxy"    ? &env.https_proxy
                         : name == "HTTP_PROXY"     ? &env.HTTP_PROXY
                         : name == "http_proxy"     ? &env.http_proxy
                         : name == "NO_PROXY"       ? &env.NO_PROXY
                         : name == "no_proxy"       ? &env.no_proxy
                         : name == "REQUEST_METHOD" ? &env.REQUEST_METHOD
                                                    : nullptr;
    EXPECT_NE(field, nullptr) << name;
    if (field != nullptr) {
      *field = value;
    }
  }
  return env;
}

Url parsed(const std::string& text) {
  const Expected<Url> url = parseUrl(text);
  EXPECT_TRUE(url.ok()) << text;
  return url.ok() ? url.value() : Url{};
}

TEST(ChooseProxy, TakesTheFirstSetVariableAndItsRules) {
  const std::string https = "https://submit.example/api/v1/checksum";
  const struct {
    const char* name;
    Variables env;
    std::string url;
    std::string result;  // the proxy, "" for direct, or "error: " and the failure
  } cases[] = {
      {"nothing set", {}, https, ""},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://p1:3128"}}, https, "http://p1:3128"},
      {"https_proxy", {{"https_proxy", "http://p2:3128"}}, https, "http://p2:3128"},
      {"HTTPS_PROXY first",
       {{"HTTPS_PROXY", "http://p1:3128"}, {"https_proxy", "http://p2:3128"}, {"HTTP_PROXY", "p3"}},
       https,
       "http://p1:3128"},
      {"HTTP_PROXY as fallback", {{"HTTP_PROXY", "http://p3:8080"}}, https, "http://p3:8080"},
      {"http_proxy as fallback", {{"http_proxy", "http://p4:8080"}}, https, "http://p4:8080"},
      {"HTTP_PROXY before http_proxy",
       {{"HTTP_PROXY", "http://p3:1"}, {"http_proxy", "http://p4:1"}},
       https,
       "http://p3:1"},
      {"no scheme means http", {{"HTTPS_PROXY", "p1:3128"}}, https, "http://p1:3128"},
      {"default port of an http proxy", {{"HTTPS_PROXY", "http://p1"}}, https, "http://p1:80"},
      {"https proxy", {{"HTTPS_PROXY", "HTTPS://p1"}}, https, "https://p1:443"},
      {"socks5 proxy resolves names", {{"HTTPS_PROXY", "socks5://p1"}}, https, "socks5h://p1:1080"},
      {"credentials kept", {{"HTTPS_PROXY", "u:p%40ss@p1:3128"}}, https, "http://u:p%40ss@p1:3128"},
      {"IPv6 proxy", {{"HTTPS_PROXY", "http://[::1]:3128"}}, https, "http://[::1]:3128"},
      {"CGI refuses HTTP_PROXY",
       {{"HTTP_PROXY", "http://p3:8080"}, {"REQUEST_METHOD", "POST"}},
       https,
       "error: refusing to use HTTP_PROXY value in CGI environment"},
      {"CGI refuses http_proxy",
       {{"http_proxy", "http://p4:8080"}, {"REQUEST_METHOD", "GET"}},
       https,
       "error: refusing to use HTTP_PROXY value in CGI environment"},
      {"CGI refusal comes before the bypass list",
       {{"HTTP_PROXY", "http://p3:8080"}, {"NO_PROXY", "*"}, {"REQUEST_METHOD", "GET"}},
       https,
       "error: refusing to use HTTP_PROXY value in CGI environment"},
      {"CGI keeps HTTPS_PROXY",
       {{"HTTPS_PROXY", "http://p1:3128"},
        {"HTTP_PROXY", "http://p3:1"},
        {"REQUEST_METHOD", "GET"}},
       https,
       "http://p1:3128"},
      {"CGI without a proxy", {{"REQUEST_METHOD", "GET"}}, https, ""},
      {"plain http ignores HTTPS_PROXY",
       {{"HTTPS_PROXY", "http://p1:3128"}},
       "http://submit.example/",
       ""},
      {"plain http takes http_proxy",
       {{"http_proxy", "http://p4:8080"}},
       "http://submit.example/",
       "http://p4:8080"},
      {"NO_PROXY bypasses",
       {{"HTTPS_PROXY", "http://p1:3128"}, {"NO_PROXY", "submit.example"}},
       https,
       ""},
      {"no_proxy when NO_PROXY is empty",
       {{"HTTPS_PROXY", "http://p1:3128"}, {"no_proxy", "example"}},
       https,
       ""},
      {"NO_PROXY before no_proxy",
       {{"HTTPS_PROXY", "http://p1:3128"}, {"NO_PROXY", "other.example"}, {"no_proxy", "example"}},
       https,
       "http://p1:3128"},
      {"port of the address counts",
       {{"HTTPS_PROXY", "http://p1:3128"}, {"NO_PROXY", "submit.example:8443"}},
       "https://submit.example:8443/",
       ""},
      {"default port counts",
       {{"HTTPS_PROXY", "http://p1:3128"}, {"NO_PROXY", "submit.example:443"}},
       https,
       ""},
      {"other port does not",
       {{"HTTPS_PROXY", "http://p1:3128"}, {"NO_PROXY", "submit.example:8443"}},
       https,
       "http://p1:3128"},
      {"localhost always direct", {{"HTTPS_PROXY", "http://p1:3128"}}, "https://localhost:1/", ""},
      {"loopback always direct", {{"HTTPS_PROXY", "http://p1:3128"}}, "https://127.0.0.1:1/", ""},
      {"unsupported proxy scheme",
       {{"HTTPS_PROXY", "ftp://p1"}},
       https,
       R"(error: invalid proxy address "ftp://p1": unsupported proxy scheme "ftp")"},
      {"proxy that doesn't parse",
       {{"HTTPS_PROXY", "http://user:pw@[::1"}},
       https,
       R"(error: invalid proxy address "http://user:***@[::1": missing ']' in host)"},
      {"proxy without a host",
       {{"HTTPS_PROXY", "http:///x"}},
       https,
       R"(error: invalid proxy address "http:///x": missing host)"},
      {"password with a slash",
       {{"HTTPS_PROXY", "http://user:se/cret@proxy:3128"}},
       https,
       R"(error: invalid proxy address "http://user:***@proxy:3128": invalid userinfo)"},
      {"password with a slash, no scheme",
       {{"HTTPS_PROXY", "user:se/cret@proxy:3128"}},
       https,
       R"(error: invalid proxy address "user:***@proxy:3128": invalid userinfo)"},
      {"no scheme, not parsing",
       {{"HTTPS_PROXY", "user:secret@[::1"}},
       https,
       R"(error: invalid proxy address "user:***@[::1": missing ']' in host)"},
  };
  for (const auto& c : cases) {
    const Expected<std::string> proxy = chooseProxy(environment(c.env), parsed(c.url));
    EXPECT_EQ(proxy.ok() ? proxy.value() : "error: " + proxy.error(), c.result) << c.name;
  }
}

TEST(BypassesProxy, MatchesLoopbackAndTheBypassList) {
  const struct {
    const char* host;
    const char* port;
    const char* list;
    bool direct;
  } cases[] = {
      {"localhost", "443", "", true},
      {"LOCALHOST.", "443", "", true},
      {"api.localhost", "443", "", true},
      {"localhost.example", "443", "", false},
      {"127.0.0.1", "443", "", true},
      {"127.200.0.9", "443", "", true},
      {"[::1]", "443", "", true},
      {"[::ffff:127.0.0.1]", "443", "", true},
      {"128.0.0.1", "443", "", false},
      {"submit.example", "443", "", false},
      {"submit.example", "443", "*", true},
      {"submit.example", "443", "submit.example", true},
      {"Submit.Example", "443", " other.test , SUBMIT.example ", true},
      {"submit.example.", "443", "submit.example", true},
      {"submit.example", "443", "example", true},
      {"submit.example", "443", ".example", true},
      {"example", "443", ".example", true},
      {"a.b.example", "443", "*.example", true},
      {"notexample", "443", "example", false},
      {"example", "443", "submit.example", false},
      {"submit.example", "443", "submit.example:443", true},
      {"submit.example", "8443", "submit.example:443", false},
      {"10.1.2.3", "443", "10.1.2.3", true},
      {"10.1.2.3", "443", "10.1.2.4", false},
      {"10.1.2.3", "443", "10.1.2.3:443", true},
      {"10.1.2.3", "443", "10.1.2.3:80", false},
      {"10.1.2.3", "443", "10.0.0.0/8", true},
      {"11.1.2.3", "443", "10.0.0.0/8", false},
      {"10.1.2.3", "443", "10.1.2.0/31", false},
      {"submit.example", "443", "10.0.0.0/8", false},
      {"[2001:db8::1]", "443", "2001:db8::1", true},
      {"[2001:db8::1]", "443", "[2001:db8::1]:443", true},
      {"[2001:db8::1]", "443", "2001:db8::/32", true},
      {"[2001:db9::1]", "443", "2001:db8::/32", false},
      {"submit.example", "443", ",, ,", false},
      {"submit.example", "443", "[broken", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bypassesProxy(c.host, c.port, c.list), c.direct)
        << c.host << ":" << c.port << " / " << c.list;
  }
}

}  // namespace
}  // namespace checksum_submit
