#include "submission/answer_body.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace checksum_submit {

struct GzipInflater {
  z_stream stream{};
  bool memberEnded = false;
};

void GzipInflaterDeleter::operator()(GzipInflater* inflater) const {
  inflateEnd(&inflater->stream);
  delete inflater;
}

namespace {

// Takes `data` into the body; full when it does not all fit.
BodyFeed keep(AnswerBody& body, std::string_view data) {
  const std::size_t room = maxAnswerBody - body.bytes.size();
  body.bytes.append(data.substr(0, room));
  return data.size() > room ? BodyFeed::full : BodyFeed::more;
}

BodyFeed inflateInto(AnswerBody& body, std::string_view received) {
  GzipInflater& inflater = *body.inflater;
  z_stream& z = inflater.stream;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(received.data()));
  z.avail_in = static_cast<uInt>(received.size());
  std::array<char, 16384> out;
  do {
    if (inflater.memberEnded) {
      if (z.avail_in == 0) {
        break;
      }
      inflateReset(&z);
      inflater.memberEnded = false;
    }
    // One byte more than there is room for tells a body that ends at the limit from one
    // that goes on, without inflating further than that.
    const std::size_t room = maxAnswerBody - body.bytes.size();
    const std::size_t wanted = std::min(out.size(), room + 1);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(wanted);
    const int result = inflate(&z, Z_NO_FLUSH);
    if (keep(body, std::string_view(out.data(), wanted - z.avail_out)) == BodyFeed::full) {
      return BodyFeed::full;
    }
    if (result == Z_STREAM_END) {
      inflater.memberEnded = true;
      continue;
    }
    if (result == Z_BUF_ERROR && z.avail_in == 0) {
      break;
    }
    if (result != Z_OK) {
      return BodyFeed::damaged;
    }
  } while (z.avail_in > 0 || z.avail_out == 0);
  return BodyFeed::more;
}

}  // namespace

void beginAnswerBody(AnswerBody& body, bool gzip) {
  body.bytes.clear();
  body.gzip = false;
  if (!gzip) {
    return;
  }
  if (body.inflater) {
    inflateReset(&body.inflater->stream);
  } else {
    auto inflater = std::make_unique<GzipInflater>();
    // 16 + window bits: the gzip wrapper, not zlib's.
    if (inflateInit2(&inflater->stream, 16 + MAX_WBITS) != Z_OK) {
      return;
    }
    body.inflater.reset(inflater.release());
  }
  body.inflater->memberEnded = false;
  body.gzip = true;
}

BodyFeed feedAnswerBody(AnswerBody& body, std::string_view received) {
  return body.gzip ? inflateInto(body, received) : keep(body, received);
}

}  // namespace checksum_submit
