/*
 * Tests the texts the HTTP endpoint answers and logs. The confirmation gives the UTC time and the
 * checksum's first 16 hex digits followed by an ellipsis. Each refusal status has a short one-line
 * text. Each log line carries an ISO time, the client, the status and a short checksum.
 */
#include "registry/http/answers.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";

TEST(Answers, NameTheTimeAndTheChecksumStart) {
  EXPECT_EQ(registeredText(1774692902, sum),
            "Zarejestrowano 2026-03-28 10:15:02 UTC, suma deac66ccb79f6d31…");
}

TEST(Answers, GiveEveryRefusalAShortPolishLine) {
  for (int status : {400, 404, 405, 413, 415, 429, 503}) {
    const std::string text = refusalText(status);
    EXPECT_FALSE(text.empty()) << status;
    EXPECT_LT(text.size(), 200u) << status;
    // Refusal texts must fit on one line, under 200 bytes, and never be empty.
    EXPECT_EQ(text.find('\n'), std::string::npos) << status;
  }
  EXPECT_NE(refusalText(400), refusalText(415));
}

TEST(Answers, LogOneLinePerRequest) {
  EXPECT_EQ(requestLogLine(1774692902, "203.0.113.5", 200, sum),
            "2026-03-28T10:15:02Z 203.0.113.5 200 deac66ccb79f6d31\n");
  // An empty checksum is logged as a dash, so every line keeps four fields.
  EXPECT_EQ(requestLogLine(1774692902, "::1", 404, ""), "2026-03-28T10:15:02Z ::1 404 -\n");
}

}  // namespace
}  // namespace checksum_submit
