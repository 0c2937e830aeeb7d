#include "submission/online_submission.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

TEST(RequestErrorText, QuotesTheAddressWithoutItsPassword) {
  EXPECT_EQ(requestErrorText("https://submit.example/api/v1/checksum", "TLS handshake timeout"),
            R"(Post "https://submit.example/api/v1/checksum": TLS handshake timeout)");
  EXPECT_EQ(requestErrorText("https://u:secret@h/a\"b", "stopped after 10 redirects"),
            R"(Post "https://u:***@h/a\"b": stopped after 10 redirects)");
  EXPECT_EQ(requestErrorText("/next\xff", "x"), R"(Post "/next\xff": x)");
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
