#include "registry/http/rate_limiter.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

TEST(RateLimiter, AllowsTheRateAMinutePerAddress) {
  RateLimiter limiter(600);
  for (int i = 0; i < 600; ++i) {
    ASSERT_TRUE(limiter.allow("203.0.113.5", 1000)) << i;
  }
  EXPECT_FALSE(limiter.allow("203.0.113.5", 1000));
  // Another address has its own allowance.
  EXPECT_TRUE(limiter.allow("203.0.113.6", 1000));
  // 600 a minute earns one back every 100 ms, and the wait says when.
  EXPECT_EQ(limiter.waitMs("203.0.113.5", 1000), 100);
  EXPECT_EQ(limiter.waitMs("203.0.113.5", 1060), 40);
  EXPECT_EQ(limiter.waitMs("203.0.113.6", 1000), 0);
  EXPECT_EQ(limiter.waitMs("203.0.113.7", 1000), 0);
  EXPECT_FALSE(limiter.allow("203.0.113.5", 1099));
  EXPECT_TRUE(limiter.allow("203.0.113.5", 1100));
  EXPECT_FALSE(limiter.allow("203.0.113.5", 1100));
  // A refused attempt costs nothing; a minute later the whole allowance is back.
  for (int i = 0; i < 600; ++i) {
    ASSERT_TRUE(limiter.allow("203.0.113.5", 61100)) << i;
  }
  EXPECT_FALSE(limiter.allow("203.0.113.5", 61100));
}

TEST(RateLimiter, ForgetsIdleAddresses) {
  RateLimiter limiter(1);
  for (int i = 0; i < 10000; ++i) {
    limiter.allow("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), 0);
  }
  // A minute later every address is back at its full allowance and may be forgotten.
  for (int i = 0; i < 10000; ++i) {
    limiter.allow("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), 60000);
  }
  EXPECT_LT(limiter.trackedClients(), 15000u);
  // An address that was forgotten while still limited would be let through again.
  EXPECT_FALSE(limiter.allow("10.1.0.0", 60000));
}

TEST(RateLimitKey, CountsAnIpv6ClientByItsNetwork) {
  const struct {
    const char* client;
    const char* key;
  } cases[] = {
      {"203.0.113.5", "203.0.113.5"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"::ffff:203.0.113.5", "::ffff:203.0.113.5"},
      {"?", "?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rateLimitKey(c.client), c.key) << c.client;
  }
}

}  // namespace
}  // namespace checksum_submit
