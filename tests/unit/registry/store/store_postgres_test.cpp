#include "registry/store/store_postgres.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace checksum_submit {
namespace {

TEST(StorePostgres, BoundsAddedUnlessGiven) {
  const std::string bounds =
      "connect_timeout=2&keepalives=1&keepalives_idle=2&keepalives_interval=1&"
      "keepalives_count=3&tcp_user_timeout=5000&client_encoding=UTF8";
  const struct {
    const char* uri;
    bool writes;
    std::string bounded;
  } cases[] = {
      {"postgresql://db1/r", false, "postgresql://db1/r?" + bounds},
      {"postgresql://db1/r", true,
       "postgresql://db1/r?" + bounds + "&target_session_attrs=read-write"},
      {"postgresql:///r?host=/run/pg&", false, "postgresql:///r?host=/run/pg&" + bounds},
      // A "?" in the password begins no query.
      {"postgresql://reg:se?cret@db1/r", false, "postgresql://reg:se?cret@db1/r?" + bounds},
      // The organiser's own choices stay, encoded names included.
      {"postgresql://a,b/r?target_session_attrs=any&%63onnect_timeout=9", true,
       "postgresql://a,b/r?target_session_attrs=any&%63onnect_timeout=9&" +
           bounds.substr(bounds.find('&') + 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boundedConnectionUri(c.uri, c.writes), c.bounded) << c.uri;
  }
}

TEST(StorePostgres, OnlyHarmlessNoticesLeaveACommitConfirmed) {
  const struct {
    const char* severity;
    bool unconfirms;
  } cases[] = {
      {"WARNING", true}, {"", true},     {"PANIC", true},  {"NOTICE", false},
      {"INFO", false},   {"LOG", false}, {"DEBUG", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noticeUnconfirms(c.severity), c.unconfirms) << c.severity;
  }
}

TEST(StorePostgres, TextArraysAndLines) {
  EXPECT_EQ(textArray({}), "{}");
  EXPECT_EQ(textArray({"a", "", "NULL"}), R"({"a","","NULL"})");
  EXPECT_EQ(textArray({R"(say "hi" \ {x,y})"}), R"({"say \"hi\" \\ {x,y}"})");
  EXPECT_EQ(oneLine("connection to server failed: refused\n\tIs the server running?\n"),
            "connection to server failed: refused Is the server running?");
  EXPECT_EQ(oneLine("bad\x1b[2Jtext"), "bad\\x1b[2Jtext");
}

}  // namespace
}  // namespace checksum_submit
