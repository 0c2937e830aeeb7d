#include "util/clock.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

TEST(UtcDayStart, CountsTheGregorianCalendarAndRefusesDaysThatDoNotExist) {
  const struct {
    int year, month, day;
    std::optional<std::int64_t> start;
  } cases[] = {
      {1970, 1, 1, 0},
      {2022, 3, 28, 1648425600},
      {2024, 2, 29, 1709164800},
      {2000, 2, 29, 951782400},
      {1969, 12, 31, -86400},
      {2038, 1, 20, 2147558400},
      {2023, 2, 29, std::nullopt},
      {1900, 2, 29, std::nullopt},
      {2022, 2, 31, std::nullopt},
      {2022, 4, 31, std::nullopt},
      {2022, 13, 1, std::nullopt},
      {2022, 0, 1, std::nullopt},
      {2022, 1, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utcDayStart(c.year, c.month, c.day), c.start)
        << c.day << "." << c.month << "." << c.year;
  }
}

}  // namespace
}  // namespace checksum_submit
