#include "registry/sms_declaration.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";

TEST(ParseSmsDeclaration, ReadsWhatTheToolWrites) {
  const struct {
    std::string text;
    std::int64_t declaredAt;
  } cases[] = {
      {"zglaszam 6b1f91dc plik " + sum, 0x6b1f91dc},
      {"  zglaszam 6b1f91dc plik " + sum + " \r\n", 0x6b1f91dc},
      {"\tzglaszam 6B1F91DC plik " + sum + "\n", 0x6b1f91dc},
      {"zglaszam 0 plik " + sum, 0},
      {"zglaszam 7fffffffffffffff plik " + sum, INT64_MAX},
  };
  for (const auto& c : cases) {
    const auto parsed = parseSmsDeclaration(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->declaredAt, c.declaredAt) << c.text;
    EXPECT_EQ(parsed->checksum, sum) << c.text;
  }
  const auto upper = parseSmsDeclaration(
      "zglaszam 1 plik DEAC66CCB79F6D31C0FA7D358DE48E083C15C02FF50EC1EBD4B64314B9E6E196");
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(upper->checksum, sum);
}

TEST(ParseSmsDeclaration, RefusesOtherTexts) {
  for (const std::string& text : std::vector<std::string>{
           std::string(),
           "Dzień dobry, gdzie jest sala 12?",
           "zglaszam 6b1f91dc plik " + sum.substr(1),
           "zglaszam 6b1f91dc plik " + sum + "0",
           "zglaszam 6b1f91dc plik " + sum.substr(1) + "g",
           "zglaszam  6b1f91dc plik " + sum,
           "zglaszam 6b1f91dc  plik " + sum,
           "Zglaszam 6b1f91dc plik " + sum,
           "zgłaszam 6b1f91dc plik " + sum,
           "zglaszam plik " + sum,
           "zglaszam 0x6b1f91dc plik " + sum,
           "zglaszam -6b1f91dc plik " + sum,
           "zglaszam 8000000000000000 plik " + sum,
           "zglaszam 00000000000000001 plik " + sum,
           "zglaszam 6b1f91dc plik " + sum + " i jeszcze",
           "zglaszam 6b1f91dc " + sum,
       }) {
    EXPECT_FALSE(parseSmsDeclaration(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace checksum_submit
