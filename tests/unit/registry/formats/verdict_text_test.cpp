/*
 * Tests verdictText, which names each Verdict, and fileVerdictText, which renders one file as
 * indented lines. A readable file shows its path, checksum, HTTPS and SMS lines, any receipt, each
 * implausible SMS and the verdict. An unreadable file shows only its path, its error and the
 * verdict. Text that came from outside, such as the path, the sender and the error, is escaped.
 * Terminal control sequences, bidirectional controls, line breaks, long space runs and invalid
 * UTF-8 therefore show as visible escapes and cannot alter the display.
 */
#include "registry/formats/verdict_text.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";

TEST(VerdictText, NamesEachVerdict) {
  EXPECT_EQ(verdictText(Verdict::inTime), "w terminie");
  EXPECT_EQ(verdictText(Verdict::late), "po terminie");
  EXPECT_EQ(verdictText(Verdict::missing), "brak zgłoszenia");
  EXPECT_EQ(verdictText(Verdict::receiptOnly), "potwierdzone pokwitowaniem, brak w bazie");
}

// A valid receipt prints its time. A receiptOnly verdict is shown in capitals between exclamation
// marks and followed by a warning line carrying receiptOnlyAlert().
TEST(FileVerdictText, ShowsAReceiptAndLoudlyOneTheDatabaseLacks) {
  FileReport report{"rozw.cpp", "", sum, std::nullopt, std::nullopt};
  report.receipt = ReceiptEvidence{"AAAA", 1774699140};
  EXPECT_EQ(fileVerdictText({report, Verdict::receiptOnly}),
            "rozw.cpp\n  sha256: " + sum +
                "\n  HTTPS: brak\n  SMS: brak\n"
                "  pokwitowanie: ważne, 2026-03-28 11:59:00 UTC\n"
                "  wynik: !!! POTWIERDZONE POKWITOWANIEM, BRAK W BAZIE !!!\n"
                "  UWAGA: " +
                receiptOnlyAlert() + "\n");
  // Without a time the receipt is shown as not valid and not counted; the verdict is missing and
  // no warning line is added.
  report.receipt->receivedAt = std::nullopt;
  EXPECT_EQ(fileVerdictText({report, Verdict::missing}),
            "rozw.cpp\n  sha256: " + sum +
                "\n  HTTPS: brak\n  SMS: brak\n"
                "  pokwitowanie: NIEWAŻNE, nie liczone\n"
                "  wynik: brak zgłoszenia\n");
}

TEST(FileVerdictText, ShowsEachChannelAndTheVerdict) {
  const FileVerdict both{{"rozw.cpp", "", sum, HttpsRegistration{sum, 1774699140, "203.0.113.5"},
                          SmsRegistration{sum, 1774699210, 1774699180, "+48600100200", ""}},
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
  // With no receipt there is no receipt line at all, and each absent channel is shown as absent.
  const FileVerdict none{{"rozw.cpp", "", sum, std::nullopt, std::nullopt}, Verdict::missing};
  EXPECT_EQ(fileVerdictText(none), "rozw.cpp\n  sha256: " + sum +
                                       "\n  HTTPS: brak\n  SMS: brak\n"
                                       "  wynik: brak zgłoszenia\n");
  // An error replaces the checksum and channel lines, leaving the path, the error and the verdict.
  const FileVerdict unreadable{
      {"brak.cpp", "open brak.cpp: no such file or directory", "", std::nullopt, std::nullopt},
      Verdict::missing};
  EXPECT_EQ(fileVerdictText(unreadable),
            "brak.cpp\n  błąd: open brak.cpp: no such file or directory\n"
            "  wynik: brak zgłoszenia\n");
}

TEST(FileVerdictText, FlagsSmsTimesThatCannotBeTrueForTheJury) {
  FileVerdict flagged{{"rozw.cpp", "", sum, std::nullopt,
                       SmsRegistration{sum, 1774699210, 1774699180, "+48600100200", ""}},
                      Verdict::late};
  // Each implausible SMS gets its own line after the counted one, in list order, with its sender
  // escaped like any other.
  flagged.report.implausibleSms = {SmsRegistration{sum, 0, 1774699100, "+48\x1b[2J", ""},
                                   SmsRegistration{sum, 4102444800, 1774699150, "ZPX", ""}};
  EXPECT_EQ(fileVerdictText(flagged),
            "rozw.cpp\n  sha256: " + sum +
                "\n  HTTPS: brak\n"
                "  SMS: odebrany 2026-03-28 12:00:10 UTC, wysłany 2026-03-28 11:59:40 UTC, "
                "nadawca +48600100200\n"
                "  SMS o niemożliwym czasie, nie liczony (do oceny jury): odebrany 1970-01-01 "
                "00:00:00 UTC, wysłany 2026-03-28 11:58:20 UTC, nadawca +48\\x1b[2J\n"
                "  SMS o niemożliwym czasie, nie liczony (do oceny jury): odebrany 2100-01-01 "
                "00:00:00 UTC, wysłany 2026-03-28 11:59:10 UTC, nadawca ZPX\n"
                "  wynik: po terminie\n");
}

TEST(FileVerdictText, EscapesWhatCameFromOutside) {
  const FileVerdict hostile{
      {"rozw\x1b[2J.cpp", "", sum, std::nullopt,
       SmsRegistration{sum, 1774699210, 1774699180, "\x1b]0;x\x07+48\r9", ""}},
      Verdict::inTime};
  const std::string text = fileVerdictText(hostile);
  // No raw escape byte may survive in the output.
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_NE(text.find("rozw\\x1b[2J.cpp\n"), std::string::npos) << text;
  // The escape becomes \x1b, the bell \a and the carriage return \r, so the sender stays on one
  // line.
  EXPECT_NE(text.find("nadawca \\x1b]0;x\\a+48\\r9\n"), std::string::npos) << text;

  // A sender turned around by a right-to-left override, a file name that would add a line,
  // and padding that would push text onto a row of its own.
  const FileVerdict reordered{{"a\nb\xe2\x81\xa6.cpp", "", sum, std::nullopt,
                               SmsRegistration{sum, 1774699210, 1774699180,
                                               "\xe2\x80\xae"
                                               "evil\xe2\x80\xac+48600100200" +
                                                   std::string(20, ' ') + "x",
                                               ""}},
                              Verdict::inTime};
  const std::string shown = fileVerdictText(reordered);
  EXPECT_EQ(shown.find("\xe2\x80"), std::string::npos) << shown;
  // rfind with position 0 checks that the text starts with the escaped path, newline shown as \n.
  EXPECT_EQ(shown.rfind("a\\nb\\u2066.cpp\n", 0), 0U) << shown;
  // The twenty-space run comes out as \x20 each, so the padding cannot move the rest of the sender
  // out of sight.
  EXPECT_NE(
      shown.find(
          R"(nadawca \u202eevil\u202c+48600100200)"
          R"(\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20)"
          "x\n"),
      std::string::npos)
      << shown;

  const FileVerdict unreadable{
      {"\xe2\x80\xae.cpp", "open \xe2\x80\xae.cpp: no such file", "", std::nullopt, std::nullopt},
      Verdict::missing};
  // The path and the error message are both escaped.
  EXPECT_EQ(fileVerdictText(unreadable),
            "\\u202e.cpp\n  błąd: open \\u202e.cpp: no such file\n  wynik: brak zgłoszenia\n");

  // Bytes that are not UTF-8 as quoting escapes them, a C1 byte among them.
  const FileVerdict notUtf8{{"rozw\xff\xc0\x85.cpp", "", sum, std::nullopt,
                             SmsRegistration{sum, 1774699210, 1774699180, "ZPX\xfe", ""}},
                            Verdict::inTime};
  const std::string escaped = fileVerdictText(notUtf8);
  // Each byte of the invalid sequence is written as its own \x escape, the C1 byte 0x85 included.
  EXPECT_EQ(escaped.rfind("rozw\\xff\\xc0\\x85.cpp\n", 0), 0U) << escaped;
  EXPECT_NE(escaped.find("nadawca ZPX\\xfe\n"), std::string::npos) << escaped;
}

}  // namespace
}  // namespace checksum_submit
