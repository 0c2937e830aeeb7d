#include "registry/verdict_text.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";

TEST(VerdictText, NamesEachVerdict) {
  EXPECT_EQ(verdictText(Verdict::inTime), "w terminie");
  EXPECT_EQ(verdictText(Verdict::late), "po terminie");
  EXPECT_EQ(verdictText(Verdict::missing), "brak zgłoszenia");
}

TEST(FileVerdictText, ShowsEachChannelAndTheVerdict) {
  const FileVerdict both{{"rozw.cpp", "", sum, HttpsRegistration{sum, 1774699140, "203.0.113.5"},
                          SmsRegistration{sum, 1774699210, 1774699180, "+48600100200"}},
                         Verdict::inTime};
  EXPECT_EQ(fileVerdictText(both),
            "rozw.cpp\n"
            "  sha256: " +
                sum +
                "\n"
                "  HTTPS: 2026-03-28 11:59:00 UTC, adres 203.0.113.5\n"
                "  SMS: odebrany 2026-03-28 12:00:10 UTC, wysłany 2026-03-28 11:59:40 UTC, "
                "nadawca +48600100200\n"
                "  wynik: w terminie\n");
  const FileVerdict none{{"rozw.cpp", "", sum, std::nullopt, std::nullopt}, Verdict::missing};
  EXPECT_EQ(fileVerdictText(none), "rozw.cpp\n  sha256: " + sum +
                                       "\n  HTTPS: brak\n  SMS: brak\n"
                                       "  wynik: brak zgłoszenia\n");
  const FileVerdict unreadable{
      {"brak.cpp", "open brak.cpp: no such file or directory", "", std::nullopt, std::nullopt},
      Verdict::missing};
  EXPECT_EQ(fileVerdictText(unreadable),
            "brak.cpp\n  błąd: open brak.cpp: no such file or directory\n"
            "  wynik: brak zgłoszenia\n");
}

}  // namespace
}  // namespace checksum_submit
