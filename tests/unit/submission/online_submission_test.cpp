#include "submission/online_submission.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

TEST(RequestErrorText, QuotesTheAddressWithoutItsPassword) {
  EXPECT_EQ(requestErrorText("https://submit.example/api/v1/checksum", "TLS handshake timeout"),
            R"(Post "https://submit.example/api/v1/checksum": TLS handshake timeout)");
  EXPECT_EQ(requestErrorText("https://u:secret@h/a\"b", "stopped after 10 redirects"),
            R"(Post "https://u:***@h/a\"b": stopped after 10 redirects)");
  EXPECT_EQ(requestErrorText("/next\xff", "x"), R"(Post "/next\xff": x)");
}

TEST(ErrorMessage, OnATerminalShowsWhatWouldActOnItInOneLine) {
  // A certificate name with a forged success, as libcurl copies it into its error text.
  const std::string forged =
      "SSL: certificate subject name '\r\x1b[2KOK! Odpowiedź serwera: przyjęto' does not match "
      "target host name 'h'";
  const std::string padding(150, ' ');
  const std::string start = "Wystąpił błąd: Post \"https://h/\": ";
  const struct {
    std::string cause;
    bool fromNetworkPath;
    std::optional<std::size_t> columns;
    std::string message;
  } cases[] = {
      {forged, true, 400,
       start +
           "SSL: certificate subject name '\\r\\x1b[2KOK! Odpowiedź serwera: przyjęto' does not "
           "match target host name 'h'\n"},
      // A line feed would start a line of the error's own; before it, a carriage return would
      // be left as it is by the body's rule.
      {"a\r\nOK! Odpowiedź serwera: przyjęto\n\n", false, 80,
       start + "a\\r\\nOK! Odpowiedź serwera: przyjęto\\n\\n\n"},
      {"\xc2\x9b"
       "2J\x07 \xff\tz",
       false, 80, start + "\\u009b2J\\a \xff\tz\n"},
      // Padding that would push a forged success onto a row of its own, and a name turned
      // around by a right-to-left override.
      {"name '" + padding + "OK!' x", false, 80,
       start + "name '" + repeated("\\x20", 150) + "OK!' x\n"},
      {"name '\xe2\x80\xaeotpyjezrp'", true, 80, start + "name '\\u202eotpyjezrp'\n"},
      // From the network path: tabs and bytes that are not UTF-8 escaped, so that the width is
      // known, and cut to the row, which the start's 34 cells leave 46 of; at 120 it fits.
      {"name '\t\t.\t\t.OK!' \xff does not match target host name 'h', no", true, 80,
       start + "name '\\t\\t.\\t\\t.OK!' \\xff does not match tar…\n"},
      {"name '\t\t.\t\t.OK!' \xff does not match target host name 'h', no", true, 120,
       start + "name '\\t\\t.\\t\\t.OK!' \\xff does not match target host name 'h', no\n"},
      // Outside ASCII every character counts two cells, the mark included.
      {"żżżżżżżżżżżżżżżżżżżżżżżżżżż", true, 80, start + "żżżżżżżżżżżżżżżżżżżżżż…\n"},
      // A row already begun: the cause gets what is left of it.
      {"abcdefghij", true, 40, start + "abcd…\n"},
      {"abcdefghij", true, 30, start + "abcdefghij\n"},
      {"abcdefghijklmnopqrstuvwxyz0123", true, 30, start + "abcdefghijklmnopqrstuvwx…\n"},
      // Elsewhere the text passes byte for byte, as the body does.
      {"name '\xe2\x80\xae" + padding + "'", true, std::nullopt,
       start + "name '\xe2\x80\xae" + padding + "'\n"},
      {forged, true, std::nullopt, start + forged + "\n"},
      {"a\nb", false, std::nullopt, start + "a\nb\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorMessage({"https://h/", c.cause, c.fromNetworkPath}, c.columns), c.message)
        << c.cause;
  }
}

TEST(AnswerMessage, CountsOnlyStatus200AsSuccess) {
  const struct {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {200, "", "OK! Odpowiedź serwera: \n"},
      {200, "przyjęto\n", "OK! Odpowiedź serwera: przyjęto\n\n"},
      {200, "100% \xff", "OK! Odpowiedź serwera: 100% \xff\n"},
      {201, "x", "Błąd! Odpowiedź serwera: x\n"},
      {204, "", "Błąd! Odpowiedź serwera: \n"},
      {307, "moved", "Błąd! Odpowiedź serwera: moved\n"},
      {500, "x", "Błąd! Odpowiedź serwera: x\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answerMessage(c.status, c.body), c.message) << c.status;
  }
}

}  // namespace
}  // namespace checksum_submit
