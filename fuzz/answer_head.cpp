// The answer's head, line by line (the input's lines, line ends kept). The head is complete
// once, with a final status, and nothing changes after; the status has three digits or is
// 0; a Location is never empty nor padded; gzip is recognised only as the whole encoding.

#include "submission/answer_head.h"
#include "property.h"
#include "util/text.h"

namespace checksum_submit {
namespace {

bool sameHead(const AnswerHead& a, const AnswerHead& b) {
  return a.complete == b.complete && a.status == b.status && a.location == b.location &&
         a.locationSeen == b.locationSeen && a.contentEncoding == b.contentEncoding;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace
}  // namespace checksum_submit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  std::string_view rest = inputText(data, size);
  AnswerHead head;
  int ends = 0;
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    const std::string_view line =
        rest.substr(0, newline == std::string_view::npos ? rest.size() : newline + 1);
    rest.remove_prefix(line.size());

    const int status = statusOf(line);
    require(status >= 0 && status <= 999, "a status has three digits or is 0");
    const AnswerHead before = head;
    const bool ended = takeHeadLine(head, line);
    if (before.complete) {
      require(!ended && sameHead(before, head), "nothing changes a complete head");
    }
    if (ended) {
      ++ends;
      require(head.complete && head.status >= 200, "the head ends with a final status");
    }
    require(!head.location || (!head.location->empty() && !isBlank(head.location->front()) &&
                               !isBlank(head.location->back())),
            "a Location is neither empty nor padded");
  }
  require(ends <= 1, "the head ends once");
  if (gzipCoded(head)) {
    require(equalsIgnoringCase(trimBlanks(head.contentEncoding), "gzip"), "gzip alone is gzip");
  }

  // A broken stream's status: the first line's first three bytes.
  AnswerHead broken;
  takeStatusOfBrokenStream(broken, inputText(data, size));
  const int code = broken.status;
  require(!broken.complete || (code >= 200 && (code < 300 || code >= 400)),
          "a broken stream completes with a final status that is no redirect");
  return 0;
}
