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

TEST(StatusHostAllowed, AnswersOnlyItsOwnAddressLocalhostAndDeclaredNames) {
  const ListenAddress v4{"127.0.0.1", false, 8081};
  const ListenAddress v6{"::1", true, 8081};
  const ListenAddress any{"0.0.0.0", false, 8081};
  const std::vector<std::string> names = {"jury.zpx.pl", "10.0.0.5"};
  const struct {
    HeaderFields fields;
    const ListenAddress& address;
    bool allowed;
  } cases[] = {
      {{{"Host", "127.0.0.1:8081"}}, v4, true},
      {{{"host", "127.0.0.1"}}, v4, true},
      // A tunnel forwards another port to it.
      {{{"Host", "localhost:9000"}}, v4, true},
      {{{"Host", "LocalHost"}}, v4, true},
      {{{"Host", "[::1]:8081"}}, v6, true},
      {{{"Host", "[0::1]"}}, v6, true},
      {{{"Host", "JURY.zpx.pl:8081"}}, any, true},
      {{{"Host", "10.0.0.5:8081"}}, any, true},
      {{{"Host", "attacker.example:8081"}}, v4, false},
      {{{"Host", "attacker.example"}}, v4, false},
      {{{"Host", "127.0.0.2:8081"}}, v4, false},
      {{{"Host", "localhost.attacker.example"}}, v4, false},
      {{{"Host", "jury.zpx.pl.attacker.example"}}, any, false},
      {{{"Host", "0.0.0.0:8081"}}, any, true},
      {{{"Host", "[::1]:8081"}}, v4, false},
      {{{"Host", "::1"}}, v6, false},
      {{{"Host", "localhost:"}}, v4, false},
      {{{"Host", "localhost:80x"}}, v4, false},
      {{{"Host", "[::1"}}, v6, false},
      {{{"Host", "[::1]x"}}, v6, false},
      {{{"Host", ""}}, v4, false},
      {{}, v4, false},
      {{{"Host", "localhost"}, {"Host", "attacker.example"}}, v4, false},
      {{{"Host", "localhost"}, {"X-Forwarded-Host", "attacker.example"}}, v4, true},
  };
  for (const auto& c : cases) {
    std::string shown = c.address.host;
    for (const auto& [name, value] : c.fields) {
      shown += " [" + name + ": " + value + "]";
    }
    EXPECT_EQ(statusHostAllowed(c.fields, c.address, names), c.allowed) << shown;
  }
}

}  // namespace
}  // namespace checksum_submit
