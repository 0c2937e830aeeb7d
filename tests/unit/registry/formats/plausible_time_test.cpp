/*
 * Checks that isPlausibleTime(receivedAt, now) accepts a time only from 946684800
 * (2000-01-01T00:00:00Z) up to and including now, so a clock left at 0 or a time one second past
 * now is refused.
 */
#include "registry/formats/plausible_time.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

TEST(IsPlausibleTime, FromTwoThousandToTheMomentOfJudging) {
  constexpr std::int64_t now = 1774699200;  // 2026-03-28T12:00:00Z
  const struct {
    std::int64_t receivedAt;
    bool plausible;
  } cases[] = {
      {946684800, true},                  // 2000-01-01T00:00:00Z
      {946684799, false},    {0, false},  // a gateway clock never set
      {-1, false},           {now - 60, true}, {now, true}, {now + 1, false},
      {253402300799, false},  // 9999-12-31T23:59:59Z
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPlausibleTime(c.receivedAt, now), c.plausible) << c.receivedAt;
  }
}

}  // namespace
}  // namespace checksum_submit
