#include "util/url.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

Url parsed(const std::string& text) {
  const Expected<Url> url = parseUrl(text);
  EXPECT_TRUE(url.ok()) << text << ": " << (url.ok() ? "" : url.error());
  return url.ok() ? url.value() : Url{};
}

TEST(ParseUrl, SplitsAnAddressIntoItsParts) {
  const Url url = parsed("HTTPS://user:pa%20ss@Submit.Example:8443/a/b%2Fc?x=1&y#frag");
  EXPECT_EQ(url.scheme, "https");
  EXPECT_TRUE(url.hasAuthority);
  EXPECT_TRUE(url.hasUserinfo);
  EXPECT_EQ(url.userinfo, "user:pa%20ss");
  EXPECT_EQ(url.host, "Submit.Example");
  EXPECT_EQ(url.port, "8443");
  EXPECT_EQ(url.path, "/a/b%2Fc");
  EXPECT_TRUE(url.hasQuery);
  EXPECT_EQ(url.query, "x=1&y");
  EXPECT_TRUE(url.hasFragment);
  EXPECT_EQ(url.fragment, "frag");

  const Url v6 = parsed("https://[::1]:47444");
  EXPECT_EQ(v6.host, "[::1]");
  EXPECT_EQ(v6.port, "47444");
  EXPECT_EQ(v6.path, "");

  const Url emptyPort = parsed("https://h:/x");
  EXPECT_EQ(emptyPort.host, "h");
  EXPECT_EQ(emptyPort.port, "");
}

TEST(ParseUrl, RefusesMalformedAddresses) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"%zz", R"(invalid URL escape "%zz")"},
      {"/a/%zz/b", R"(invalid URL escape "%zz")"},
      {"/a%2", R"(invalid URL escape "%2")"},
      {"/a%", R"(invalid URL escape "%")"},
      {"/a%\xff\xff", R"(invalid URL escape "%\xff\xff")"},
      {"/x#%zz", R"(invalid URL escape "%zz")"},
      {"http://[::1", "missing ']' in host"},
      {"http://[::1]x/", R"(invalid port "x" after host)"},
      {"http://[::1]:8x/", R"(invalid port ":8x" after host)"},
      {"http://h:port/", R"(invalid port ":port" after host)"},
      {"http://a b/", R"(invalid character " " in host name)"},
      {"http://a{b/", R"(invalid character "{" in host name)"},
      {"http://h%zz/", R"(invalid URL escape "%zz")"},
      {"http://[::g]/", R"(invalid character "g" in host name)"},
      {"http://us er@h/", "invalid userinfo"},
      {"http://u%zz@h/", "invalid userinfo"},
      {"/a\nb", "invalid control character in URL"},
      {std::string("/a\0b", 4), "invalid control character in URL"},
      {"/a\x7f", "invalid control character in URL"},
      {":x", "missing protocol scheme"},
      {"1a:b", "first path segment in URL cannot contain colon"},
  };
  for (const auto& c : cases) {
    const Expected<Url> url = parseUrl(c.text);
    ASSERT_FALSE(url.ok()) << c.text;
    EXPECT_EQ(url.error(), c.error) << c.text;
  }
}

TEST(ResolveReference, FollowsTheReferenceResolutionExamples) {
  const Url base = parsed("http://a/b/c/d;p?q");
  const struct {
    const char* reference;
    const char* target;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatUrl(resolveReference(base, parsed(c.reference))), c.target) << c.reference;
  }
}

TEST(ResolveReference, DropsOrReplacesTheBaseFragment) {
  const Url base = parsed("https://u:p@h:8443/a/b?q#old");
  EXPECT_EQ(formatUrl(resolveReference(base, parsed(""))), "https://u:p@h:8443/a/b?q");
  EXPECT_EQ(formatUrl(resolveReference(base, parsed("#new"))), "https://u:p@h:8443/a/b?q#new");
  EXPECT_EQ(formatUrl(resolveReference(base, parsed("//other/x"))), "https://other/x");
  EXPECT_EQ(formatUrl(resolveReference(parsed("https://h"), parsed("x"))), "https://h/x");
}

TEST(ResolveReference, KeepsAPathFromReadingAsAHost) {
  const struct {
    const char* base;
    const char* reference;
    const char* target;
  } cases[] = {
      {"https://submit.zpx.pl/api/v1/checksum", "https:/.//evil.example/x",
       "https:/.//evil.example/x"},
      {"https://submit.zpx.pl/api/v1/checksum", "https:/..//evil.example/x",
       "https:/.//evil.example/x"},
      {"mailto:a/b", "..//evil.example/x", "mailto:/.//evil.example/x"},
      // With an authority the path can't be taken for one.
      {"https://submit.zpx.pl/api/v1/checksum", "/.//evil.example/x",
       "https://submit.zpx.pl//evil.example/x"},
  };
  for (const auto& c : cases) {
    const Url target = resolveReference(parsed(c.base), parsed(c.reference));
    const std::string text = formatUrl(target);
    EXPECT_EQ(text, c.target) << c.reference;
    const Url again = parsed(text);
    EXPECT_EQ(again.hasAuthority, target.hasAuthority) << c.reference;
    EXPECT_EQ(again.host, target.host) << c.reference;
    EXPECT_EQ(again.path, target.path) << c.reference;
  }
}

TEST(FormatUrl, EscapesWhatCantStandInAnAddress) {
  const Url url = parsed("https://u:p@h:8443/a b/\xc5\xbc\"<>?q=1 2|%zz#f g");
  EXPECT_EQ(formatUrl(url), "https://u:p@h:8443/a%20b/%C5%BC%22%3C%3E?q=1%202%7C%zz#f%20g");
  EXPECT_EQ(formatRequestUrl(url), "https://h:8443/a%20b/%C5%BC%22%3C%3E?q=1%202%7C%zz");
  EXPECT_EQ(hostField(url), "h:8443");

  const Url bare = parsed("https://Submit.Example");
  EXPECT_EQ(formatRequestUrl(bare), "https://Submit.Example/");
  EXPECT_EQ(hostField(bare), "Submit.Example");
  EXPECT_EQ(hostField(parsed("https://[::1]:47444/x")), "[::1]:47444");
  EXPECT_EQ(hostField(parsed("https://h:443/x")), "h:443");
}

TEST(MaskPassword, HidesOnlyThePassword) {
  const struct {
    const char* address;
    const char* masked;
  } cases[] = {
      {"https://user:secret@h/x", "https://user:***@h/x"},
      {"https://user:@h/x", "https://user:***@h/x"},
      {"https://user:a:b@h:1/x", "https://user:***@h:1/x"},
      {"https://user@h/x", "https://user@h/x"},
      {"https://h/x?u=a:b@c", "https://h/x?u=a:b@c"},
      {"https://h/x#a:b@c", "https://h/x#a:b@c"},
      {"//user:secret@h", "//user:***@h"},
      {"/r10", "/r10"},
      {"", ""},
      // Values that don't parse, or parse as something else, keep no password either.
      {"http://user:se/cret@proxy:3128", "http://user:***@proxy:3128"},
      {"user:secret@proxy:3128", "user:***@proxy:3128"},
      {"https://jan:tajne@ho st/x", "https://jan:***@ho st/x"},
      {"https://h:x/a@b", "https://h:***@b"},
      {"https:/.//evil.example/x", "https:/.//evil.example/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(maskPassword(c.address), c.masked) << c.address;
  }
}

}  // namespace
}  // namespace checksum_submit
