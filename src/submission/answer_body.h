#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace checksum_submit {

// The most of an answer's decoded body that is kept; reading ends when a body would grow
// past it, so a server can't make the tool hold more, however much it sends or however far
// its gzip data inflates.
inline constexpr std::size_t maxAnswerBody = 1048576;

struct GzipInflater;
struct GzipInflaterDeleter {
  void operator()(GzipInflater* inflater) const;
};

// The body of one answer as it arrives, decoded when it is gzip-coded.
struct AnswerBody {
  std::string bytes;  // at most maxAnswerBody
  bool gzip = false;
  std::unique_ptr<GzipInflater, GzipInflaterDeleter> inflater;  // kept for the next answer
};

// Why the body takes no more bytes.
enum class BodyFeed {
  more,     // everything was taken; more may follow
  full,     // the body reached maxAnswerBody and more was sent: the rest is not read
  damaged,  // the gzip data does not decode: what was decoded before stays
};

// Empties `body` for a new answer, gzip-decoded when `gzip` is set. Should the decoder fail
// to start, the body is taken undecoded.
void beginAnswerBody(AnswerBody& body, bool gzip);

// Adds the next received bytes of the answer, decoded when gzip-coded, up to maxAnswerBody.
// Members of a gzip stream that follow one another are decoded one after the other.
BodyFeed feedAnswerBody(AnswerBody& body, std::string_view received);

}  // namespace checksum_submit
