#include "registry/status_server.h"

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

}  // namespace
}  // namespace checksum_submit
