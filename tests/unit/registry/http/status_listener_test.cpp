#include "registry/http/status_listener.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

TEST(StatusListenAddress, IsAPortOnLoopbackOrAnAddressAsListenTakesIt) {
  const struct {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  } cases[] = {
      {"8081", "127.0.0.1", 8081},  {"0", "127.0.0.1", 0}, {"0.0.0.0:9000", "0.0.0.0", 9000},
      {"[::1]:9000", "::1", 9000},  {"65536", nullptr, 0}, {"", nullptr, 0},
      {"localhost:80", nullptr, 0}, {"-1", nullptr, 0},
  };
  for (const auto& c : cases) {
    const auto address = parseStatusListenAddress(c.text);
    if (c.host == nullptr) {
      EXPECT_FALSE(address.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(address.ok()) << c.text << ": " << address.error();
    EXPECT_EQ(address.value().host, c.host);
    EXPECT_EQ(address.value().port, c.port);
  }
}

TEST(StatusRoute, ServesThePageAndTheFiguresToGetOnly) {
  const struct {
    const char* method;
    const char* path;
    StatusRoute route;
  } cases[] = {
      {"GET", "/", StatusRoute::page},
      {"HEAD", "/", StatusRoute::page},
      {"GET", "/status.json", StatusRoute::figures},
      {"POST", "/status.json", StatusRoute::notAllowed},
      {"DELETE", "/", StatusRoute::notAllowed},
      {"get", "/", StatusRoute::notAllowed},
      {"GET", "/index.html", StatusRoute::notFound},
      {"GET", "/status.json/", StatusRoute::notFound},
      {"POST", "/api/v1/checksum", StatusRoute::notFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statusRoute(c.method, c.path), c.route) << c.method << " " << c.path;
  }
}

TEST(StatusHostAllowed, AnswersAddressesLocalhostAndDeclaredNamesOnly) {
  const std::vector<std::string> names = {"jury.zpx.pl", "10.0.0.5"};
  const struct {
    HeaderFields fields;
    bool allowed;
  } cases[] = {
      {{{"Host", "127.0.0.1:8081"}}, true},
      {{{"host", "127.0.0.1"}}, true},
      // A tunnel forwards another port to it.
      {{{"Host", "localhost:9000"}}, true},
      {{{"Host", "LocalHost"}}, true},
      {{{"Host", "[::1]:8081"}}, true},
      {{{"Host", "[0::1]"}}, true},
      {{{"Host", "JURY.zpx.pl:8081"}}, true},
      {{{"Host", "10.0.0.5:8081"}}, true},
      {{{"Host", "attacker.example:8081"}}, false},
      {{{"Host", "attacker.example"}}, false},
      // An address can't come from a rebound name: the machine's own, from a page opened by
      // one of them, or the other end of a tunnel.
      {{{"Host", "127.0.0.2:8081"}}, true},
      {{{"Host", "192.0.2.7:8081"}}, true},
      {{{"Host", "[2001:db8::7]:8081"}}, true},
      // Blanks around the value are no part of it.
      {{{"Host", "\tlocalhost:8081\t"}}, true},
      {{{"Host", " jury.zpx.pl "}}, true},
      {{{"Host", "jury.zpx.pl\tx"}}, false},
      {{{"Host", "localhost.attacker.example"}}, false},
      {{{"Host", "jury.zpx.pl.attacker.example"}}, false},
      {{{"Host", "0.0.0.0:8081"}}, true},
      {{{"Host", "127.1"}}, false},
      {{{"Host", "::1"}}, false},
      {{{"Host", "localhost:"}}, false},
      {{{"Host", "localhost:80x"}}, false},
      {{{"Host", "[::1"}}, false},
      {{{"Host", "[::1]x"}}, false},
      {{{"Host", ""}}, false},
      {{}, false},
      {{{"Host", "localhost"}, {"Host", "attacker.example"}}, false},
      {{{"Host", "localhost"}, {"X-Forwarded-Host", "attacker.example"}}, true},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& [name, value] : c.fields) {
      shown += " [" + name + ": " + value + "]";
    }
    EXPECT_EQ(statusHostAllowed(c.fields, names), c.allowed) << shown;
  }
}

}  // namespace
}  // namespace checksum_submit
