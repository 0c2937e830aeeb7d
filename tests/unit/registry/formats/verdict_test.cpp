/*
 * Tests judge, which turns a FileReport into a FileVerdict against a deadline. It also tests
 * withSms, which chooses the SMS a report counts and sets aside those whose receive time is
 * implausible. The report helper builds reports with optional HTTPS and SMS registrations at given
 * receive times. A file with an error, or with neither channel, is missing. A valid receipt that
 * no earlier registration backs yields receiptOnly.
 */
#include "registry/formats/verdict.h"

#include <gtest/gtest.h>

#include <vector>

namespace checksum_submit {
namespace {

constexpr std::int64_t deadline = 1774699200;  // 2026-03-28T12:00:00Z
const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";

// Fixed path and checksum with no error; the SMS, when given, is declared 30 s before it was
// received.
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

// Either channel is enough: a file is in time if any registration arrived at or before the
// deadline, and the deadline second itself counts as in time; it is late only when every
// registration came after it.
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
    // Absent times are streamed as -1, so a failing case can be told apart from the others.
    EXPECT_EQ(judge(report(c.https, c.sms), deadline).verdict, c.verdict)
        << c.https.value_or(-1) << " " << c.sms.value_or(-1);
  }
  // Nothing shows that a file which could not be read was registered, even if the
  // database had its checksum.
  FileReport unreadable = report(deadline, deadline);
  unreadable.error = "open rozw.cpp: permission denied";
  EXPECT_EQ(judge(unreadable, deadline).verdict, Verdict::missing);
}

// In these cases a registration received at or before the receipt's time decides the verdict as
// usual. A valid receipt that no such registration backs gives receiptOnly, even when the receipt
// itself is after the deadline. An invalid receipt changes nothing.
TEST(Judge, PutsAValidReceiptWithoutItsRegistrationFirst) {
  const struct {
    std::optional<std::int64_t> https;
    std::optional<std::int64_t> sms;
    std::optional<std::int64_t> receipt;  // nothing: a receipt that is not valid
    Verdict verdict;
  } cases[] = {
      {deadline - 60, std::nullopt, deadline - 60, Verdict::inTime},
      {deadline - 120, std::nullopt, deadline - 60, Verdict::inTime},
      {deadline + 60, std::nullopt, deadline + 60, Verdict::late},
      {std::nullopt, std::nullopt, deadline - 60, Verdict::receiptOnly},
      {deadline, std::nullopt, deadline - 60, Verdict::receiptOnly},
      {std::nullopt, deadline - 30, deadline - 60, Verdict::receiptOnly},
      {std::nullopt, std::nullopt, deadline + 60, Verdict::receiptOnly},
      {std::nullopt, std::nullopt, std::nullopt, Verdict::missing},
      {deadline - 60, std::nullopt, std::nullopt, Verdict::inTime},
  };
  for (const auto& c : cases) {
    FileReport r = report(c.https, c.sms);
    // A receipt with no receivedAt stands for one that is not valid.
    r.receipt = ReceiptEvidence{"AAAA", c.receipt};
    EXPECT_EQ(judge(r, deadline).verdict, c.verdict)
        << c.https.value_or(-1) << " " << c.sms.value_or(-1) << " " << c.receipt.value_or(-1);
  }
}

TEST(WithSms, NeverCountsNorLetsHideATimeThatCannotBeTrue) {
  // One hour after the deadline; receive times later than this are implausible, and this time
  // itself is still accepted.
  const std::int64_t now = deadline + 3600;
  auto sms = [](std::int64_t receivedAt) {
    return SmsRegistration{sum, receivedAt, receivedAt - 30, "+48600100200", ""};
  };
  const struct {
    std::vector<std::int64_t> received;  // in the order received
    std::optional<std::int64_t> counted;
    std::vector<std::int64_t> flagged;
    Verdict verdict;
  } cases[] = {
      {{0, deadline - 60}, deadline - 60, {0}, Verdict::inTime},
      {{0}, std::nullopt, {0}, Verdict::missing},
      {{946684799, deadline + 60}, deadline + 60, {946684799}, Verdict::late},
      {{946684800}, 946684800, {}, Verdict::inTime},
      {{deadline + 60, now, now + 1}, deadline + 60, {now + 1}, Verdict::late},
      {{-5, 3, now + 7200}, std::nullopt, {-5, 3, now + 7200}, Verdict::missing},
      {{}, std::nullopt, {}, Verdict::missing},
  };
  for (const auto& c : cases) {
    std::vector<SmsRegistration> received;
    for (const std::int64_t at : c.received) {
      received.push_back(sms(at));
    }
    const FileVerdict judged =
        judge(withSms(report(std::nullopt, std::nullopt), received, now), deadline);
    const std::optional<std::int64_t> counted =
        judged.report.sms ? std::optional(judged.report.sms->receivedAt) : std::nullopt;
    std::vector<std::int64_t> flagged;
    for (const SmsRegistration& r : judged.report.implausibleSms) {
      flagged.push_back(r.receivedAt);
    }
    // The first receive time labels a failing case; -1 marks the empty one.
    const std::int64_t first = c.received.empty() ? -1 : c.received[0];
    EXPECT_EQ(counted, c.counted) << first;
    EXPECT_EQ(flagged, c.flagged) << first;
    EXPECT_EQ(judged.verdict, c.verdict) << first;
  }
}

}  // namespace
}  // namespace checksum_submit
