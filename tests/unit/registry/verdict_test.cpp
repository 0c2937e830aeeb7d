#include "registry/verdict.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

constexpr std::int64_t deadline = 1774699200;  // 2026-03-28T12:00:00Z
const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";

FileReport report(std::optional<std::int64_t> https, std::optional<std::int64_t> sms) {
  FileReport r{"rozw.cpp", "", sum, std::nullopt, std::nullopt};
  if (https) {
    r.https = HttpsRegistration{sum, *https, "203.0.113.5"};
  }
  if (sms) {
    r.sms = SmsRegistration{sum, *sms, *sms - 30, "+48600100200", ""};
  }
  return r;
}

TEST(Judge, CountsWhatWasReceivedAtOrBeforeTheDeadline) {
  const struct {
    std::optional<std::int64_t> https;
    std::optional<std::int64_t> sms;
    Verdict verdict;
  } cases[] = {
      {deadline, std::nullopt, Verdict::inTime},
      {deadline - 3600, std::nullopt, Verdict::inTime},
      {deadline + 1, std::nullopt, Verdict::late},
      {std::nullopt, deadline, Verdict::inTime},
      {std::nullopt, deadline + 1, Verdict::late},
      {deadline + 1, deadline, Verdict::inTime},
      {deadline, deadline + 1, Verdict::inTime},
      {deadline + 5, deadline + 1, Verdict::late},
      {std::nullopt, std::nullopt, Verdict::missing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge(report(c.https, c.sms), deadline).verdict, c.verdict)
        << c.https.value_or(-1) << " " << c.sms.value_or(-1);
  }
  // Nothing shows that a file which could not be read was registered, even if the
  // database had its checksum.
  FileReport unreadable = report(deadline, deadline);
  unreadable.error = "open rozw.cpp: permission denied";
  EXPECT_EQ(judge(unreadable, deadline).verdict, Verdict::missing);
}

}  // namespace
}  // namespace checksum_submit
