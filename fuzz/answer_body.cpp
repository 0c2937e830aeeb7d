// The answer's body. The input's first byte picks how it arrives: plain, gzip-coded as
// given, or the rest of the input gzip-compressed here. However the bytes are cut into
// pieces, the body is the same; compressed bytes decode to what was compressed; a plain
// body is what arrived; no body grows past maxAnswerBody.

#include <zlib.h>

#include "property.h"
#include "submission/answer_body.h"

namespace checksum_submit {
namespace {

struct Outcome {
  std::string bytes;
  BodyFeed last = BodyFeed::more;
};

// Feeds `received` in pieces of the lengths that `cuts` give, one after the other, until
// the body takes no more.
Outcome feedInPieces(AnswerBody& body, bool gzip, std::string_view received,
                     std::string_view cuts) {
  beginAnswerBody(body, gzip);
  Outcome outcome;
  std::size_t k = 0;
  while (!received.empty() && outcome.last == BodyFeed::more) {
    const std::size_t length =
        cuts.empty() ? received.size() : 1 + static_cast<unsigned char>(cuts[k++ % cuts.size()]);
    const std::string_view piece = received.substr(0, length);
    received.remove_prefix(piece.size());
    outcome.last = feedAnswerBody(body, piece);
    require(body.bytes.size() <= maxAnswerBody, "a body never grows past its limit");
  }
  outcome.bytes = body.bytes;
  return outcome;
}

std::string gzipped(std::string_view bytes) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  require(deflate(&z, Z_FINISH) == Z_STREAM_END, "zlib compresses");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace
}  // namespace checksum_submit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  if (size < 2) {
    return 0;
  }
  const int mode = data[0] % 3;
  const std::size_t cutCount = data[1] % 8;
  const std::string_view rest = inputText(data + 2, size - 2);
  const std::string_view cuts = rest.substr(0, cutCount);
  const std::string_view payload = rest.substr(cuts.size());

  AnswerBody body;
  if (mode == 0) {
    const Outcome plain = feedInPieces(body, false, payload, cuts);
    require(plain.bytes == payload.substr(0, maxAnswerBody), "a plain body is what arrived");
    return 0;
  }
  const std::string coded = mode == 1 ? std::string(payload) : gzipped(payload) + gzipped(cuts);
  const Outcome whole = feedInPieces(body, true, coded, {});
  const Outcome pieces = feedInPieces(body, true, coded, cuts);
  require(whole.bytes == pieces.bytes && whole.last == pieces.last,
          "the body does not depend on how the bytes were cut");
  AnswerBody fresh;
  const Outcome again = feedInPieces(fresh, true, coded, cuts);
  require(again.bytes == pieces.bytes && again.last == pieces.last,
          "a reused decoder decodes as a new one does");
  if (mode == 2) {
    require(whole.last == BodyFeed::more && whole.bytes == std::string(payload) + std::string(cuts),
            "members one after the other decode to what was compressed");
  }
  return 0;
}
