#include "submission/answer_head.h"

#include <gtest/gtest.h>

#include <vector>

namespace checksum_submit {
namespace {

TEST(StatusOf, ReadsThreeDigitsAfterTheFirstSpace) {
  const struct {
    std::string_view line;
    int status;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n", 200},
      {"HTTP/2 404 \r\n", 404},
      {"HTTP/1.0 302", 302},
      {"HTTP/1.1 2000 OK\r\n", 200},
      {"HTTP/1.1  200 OK\r\n", 0},
      {"HTTP/1.1 20 OK\r\n", 0},
      {"HTTP/1.1 20", 0},
      {"HTTP/1.1 2x0 OK\r\n", 0},
      {"HTTP/1.1 -20 OK\r\n", 0},
      {"HTTP/1.1\r\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statusOf(c.line), c.status) << c.line;
  }
}

// Each case: the lines curl hands on, the one that ends the head (-1: none) and what the
// head says after the last of them.
TEST(TakeHeadLine, KeepsTheFinalAnswersStatusLocationAndCoding) {
  const struct {
    std::vector<std::string_view> lines;
    int endsAt;
    int status;
    std::optional<std::string> location;
    bool gzip;
  } cases[] = {
      {{"HTTP/1.1 200 OK\r\n", "\r\n"}, 1, 200, {}, false},
      {{"HTTP/2 302 \r\n", "location:  /dalej \t\r\n", "\r\n"}, 2, 302, "/dalej", false},
      {{"HTTP/1.1 301 Moved\r\n", "Location: /a\r\n", "LOCATION: /b\r\n", "\n"},
       3,
       301,
       "/a",
       false},
      // An empty first Location counts as the only one.
      {{"HTTP/1.1 302 Found\r\n", "Location:  \r\n", "Location: /b\r\n", "\r\n"},
       3,
       302,
       {},
       false},
      {{"HTTP/1.1 200 OK\r\n", "content-encoding: GZIP\r\n", "\r\n"}, 2, 200, {}, true},
      {{"HTTP/1.1 200 OK\r\n", "Content-Encoding:\r\n", "Content-Encoding: gzip\r\n", "\r\n"},
       3,
       200,
       {},
       true},
      {{"HTTP/1.1 200 OK\r\n", "Content-Encoding: gzip\r\n", "Content-Encoding: br\r\n", "\r\n"},
       3,
       200,
       {},
       false},
      {{"HTTP/1.1 200 OK\r\n", "Content-Encoding: gzip, br\r\n", "\r\n"}, 2, 200, {}, false},
      {{"HTTP/1.1 200 OK\r\n", "Content-Encoding: identity\r\n", "\r\n"}, 2, 200, {}, false},
      // Lines without a colon and blanks around a field pass unnoticed.
      {{"HTTP/1.1 307 Temporary\r\n", "Location /x\r\n", "  Location: /y \r\n", "\r\n"},
       3,
       307,
       "/y",
       false},
      // An interim answer's fields do not leak into the final one.
      {{"HTTP/1.1 100 Continue\r\n", "Location: /wczesna\r\n", "Content-Encoding: gzip\r\n", "\r\n",
        "HTTP/1.1 200 OK\r\n", "\r\n"},
       5,
       200,
       {},
       false},
      {{"HTTP/1.1 103 Early Hints\r\n", "\r\n", "HTTP/1.1 303 See Other\r\n",
        "Location: /koniec\r\n", "\r\n"},
       4,
       303,
       "/koniec",
       false},
      // Trailers after the head change nothing.
      {{"HTTP/1.1 200 OK\r\n", "\r\n", "Location: /pozno\r\n", "Content-Encoding: gzip\r\n",
        "HTTP/1.1 500 Error\r\n", "\r\n"},
       1,
       200,
       {},
       false},
      // No final answer yet: a head that is still open, or a status line without a code.
      {{"HTTP/1.1 200 OK\r\n", "Location: /a\r\n"}, -1, 200, "/a", false},
      {{"HTTP/1.1 100 Continue\r\n", "\r\n"}, -1, 100, {}, false},
      {{"HTTP/1.1 OK\r\n", "\r\n"}, -1, 0, {}, false},
      {{"Location: /bez-statusu\r\n", "\r\n"}, -1, 0, "/bez-statusu", false},
  };
  for (const auto& c : cases) {
    AnswerHead head;
    int endedAt = -1;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      if (takeHeadLine(head, c.lines[i])) {
        EXPECT_EQ(endedAt, -1) << c.lines[0] << " ended twice";
        endedAt = static_cast<int>(i);
      }
    }
    const std::string label = std::string(c.lines[0]) + " + " + std::string(c.lines[1]);
    EXPECT_EQ(endedAt, c.endsAt) << label;
    EXPECT_EQ(head.complete, c.endsAt >= 0) << label;
    EXPECT_EQ(head.status, c.status) << label;
    EXPECT_EQ(head.location, c.location) << label;
    EXPECT_EQ(gzipCoded(head), c.gzip) << label;
  }
}

TEST(TakeStatusOfBrokenStream, CompletesTheHeadOnlyWithAFinalStatusThatIsNoRedirect) {
  const struct {
    std::string_view status;
    bool complete;
    int result;  // the head's status afterwards
  } cases[] = {
      {"200", true, 200},  {"204", true, 204}, {"404", true, 404}, {"500", true, 500},
      {"2000", true, 200}, {"302", false, 7},  {"399", false, 7},  {"100", false, 7},
      {"199", false, 7},   {"20", false, 7},   {"2x0", false, 7},  {"", false, 7},
  };
  for (const auto& c : cases) {
    AnswerHead head;
    head.status = 7;
    takeStatusOfBrokenStream(head, c.status);
    EXPECT_EQ(head.complete, c.complete) << c.status;
    EXPECT_EQ(head.status, c.result) << c.status;
  }
}

}  // namespace
}  // namespace checksum_submit
