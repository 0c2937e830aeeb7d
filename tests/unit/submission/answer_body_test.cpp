#include "submission/answer_body.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace checksum_submit {
namespace {

std::string gzipped(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Feeds `received` in pieces of `piece` bytes the way the client hands them on, stopping
// where the body takes no more.
BodyFeed feedInPieces(AnswerBody& body, const std::string& received, std::size_t piece) {
  for (std::size_t at = 0; at < received.size(); at += piece) {
    const BodyFeed feed = feedAnswerBody(body, std::string_view(received).substr(at, piece));
    if (feed != BodyFeed::more) {
      return feed;
    }
  }
  return BodyFeed::more;
}

TEST(AnswerBody, KeepsAtMostTheLimit) {
  const struct {
    const char* name;
    bool gzip;
    std::string received;
    BodyFeed feed;
    std::string kept;
  } cases[] = {
      {"plain", false, "przyjęto\n", BodyFeed::more, "przyjęto\n"},
      {"plain at the limit", false, std::string(maxAnswerBody, 'a'), BodyFeed::more,
       std::string(maxAnswerBody, 'a')},
      {"plain one over", false, std::string(maxAnswerBody + 1, 'a'), BodyFeed::full,
       std::string(maxAnswerBody, 'a')},
      {"gzip", true, gzipped("Część"), BodyFeed::more, "Część"},
      {"gzip members one after another", true, gzipped("raz, ") + gzipped("dwa"), BodyFeed::more,
       "raz, dwa"},
      {"gzip at the limit", true, gzipped(std::string(maxAnswerBody, 'b')), BodyFeed::more,
       std::string(maxAnswerBody, 'b')},
      {"gzip one over", true, gzipped(std::string(maxAnswerBody + 1, 'b')), BodyFeed::full,
       std::string(maxAnswerBody, 'b')},
      {"gzip damaged", true, gzipped("dobre") + "zepsute", BodyFeed::damaged, "dobre"},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1} << 20, std::size_t{7}, std::size_t{16384}}) {
      if (piece == 7 && c.received.size() > 100000) {
        continue;
      }
      AnswerBody body;
      beginAnswerBody(body, c.gzip);
      EXPECT_EQ(feedInPieces(body, c.received, piece), c.feed) << c.name << ", " << piece;
      EXPECT_EQ(body.bytes, c.kept) << c.name << ", " << piece;
    }
  }
}

TEST(AnswerBody, StopsInflatingABombAtTheLimit) {
  // 64 MiB of zeros code to about 64 KB; a single piece of it must not be inflated whole.
  const std::string bomb = gzipped(std::string(std::size_t{64} << 20, '\0'));
  AnswerBody body;
  beginAnswerBody(body, true);
  EXPECT_EQ(feedAnswerBody(body, bomb), BodyFeed::full);
  EXPECT_EQ(body.bytes, std::string(maxAnswerBody, '\0'));
  EXPECT_LE(body.bytes.capacity(), 2 * maxAnswerBody);
}

TEST(AnswerBody, StartsAfreshForTheNextAnswer) {
  AnswerBody body;
  beginAnswerBody(body, true);
  EXPECT_EQ(feedAnswerBody(body, gzipped("pierwsza") + "xx"), BodyFeed::damaged);
  beginAnswerBody(body, true);
  EXPECT_EQ(feedAnswerBody(body, gzipped("druga")), BodyFeed::more);
  EXPECT_EQ(body.bytes, "druga");
  beginAnswerBody(body, false);
  EXPECT_EQ(feedAnswerBody(body, "\x1f\x8b"), BodyFeed::more);
  EXPECT_EQ(body.bytes, "\x1f\x8b");
}

}  // namespace
}  // namespace checksum_submit
