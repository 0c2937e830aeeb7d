#include "util/decimal.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

TEST(ParseDecimal, TakesDigitsAloneThatFitIn64Bits) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"7", 7},
      {"007", 7},
      {"255", 255},
      {"2026", 2026},
      {"18446744073709551615", UINT64_MAX},
      {"018446744073709551615", UINT64_MAX},
      // One past the largest, and far past it: nothing, not a wrapped value.
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"0x1", std::nullopt},
      {"1e3", std::nullopt},
      // Digits of other scripts are not ASCII digits.
      {"\xd9\xa1", std::nullopt},
      {std::string_view("1\0", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDecimal(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace checksum_submit
