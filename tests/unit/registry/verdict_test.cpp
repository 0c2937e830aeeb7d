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
    r.sms = SmsRegistration{sum, *sms, *sms - 30, "+48600100200"};
  }
  return r;
}

TEST(VerdictOf, CountsWhatWasReceivedAtOrBeforeTheDeadline) {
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
    EXPECT_EQ(verdictOf(report(c.https, c.sms), deadline), c.verdict)
        << c.https.value_or(-1) << " " << c.sms.value_or(-1);
  }
  FileReport unreadable{"brak.cpp", "open brak.cpp: no such file or directory", "", {}, {}};
  EXPECT_EQ(verdictOf(unreadable, deadline), Verdict::missing);
  EXPECT_EQ(verdictText(Verdict::inTime), "w terminie");
  EXPECT_EQ(verdictText(Verdict::late), "po terminie");
  EXPECT_EQ(verdictText(Verdict::missing), "brak zgłoszenia");
}

TEST(ReportText, ShowsEachChannelAndTheVerdict) {
  EXPECT_EQ(reportText(report(deadline - 60, deadline + 10), deadline),
            "rozw.cpp\n"
            "  sha256: " +
                sum +
                "\n"
                "  HTTPS: 2026-03-28 11:59:00 UTC, adres 203.0.113.5\n"
                "  SMS: odebrany 2026-03-28 12:00:10 UTC, wysłany 2026-03-28 11:59:40 UTC, "
                "nadawca +48600100200\n"
                "  wynik: w terminie\n");
  EXPECT_EQ(reportText(report(std::nullopt, std::nullopt), deadline),
            "rozw.cpp\n  sha256: " + sum +
                "\n  HTTPS: brak\n  SMS: brak\n"
                "  wynik: brak zgłoszenia\n");
  FileReport unreadable{"brak.cpp", "open brak.cpp: no such file or directory", "", {}, {}};
  EXPECT_EQ(reportText(unreadable, deadline),
            "brak.cpp\n  błąd: open brak.cpp: no such file or directory\n"
            "  wynik: brak zgłoszenia\n");
}

TEST(ReportsJson, IsOneDocumentForMachines) {
  FileReport odd{"a\"b\\\n\xff.cpp", "open: x", "", {}, {}};
  EXPECT_EQ(reportsJson({report(deadline, std::nullopt), odd}, deadline),
            "{\"deadline\":\"2026-03-28T12:00:00Z\",\"files\":[\n"
            "{\"path\":\"rozw.cpp\",\"sha256\":\"" +
                sum +
                "\",\"https\":{\"received_at\":"
                "\"2026-03-28T12:00:00Z\",\"client\":\"203.0.113.5\"},\"sms\":null,"
                "\"verdict\":\"w terminie\"},\n"
                "{\"path\":\"a\\\"b\\\\\\n\\ufffd.cpp\",\"error\":\"open: x\","
                "\"verdict\":\"brak zgłoszenia\"}\n"
                "]}\n");
  EXPECT_EQ(reportsJson({}, deadline), "{\"deadline\":\"2026-03-28T12:00:00Z\",\"files\":[\n]}\n");
}

}  // namespace
}  // namespace checksum_submit
