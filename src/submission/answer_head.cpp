#include "submission/answer_head.h"

#include "util/decimal.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

constexpr std::size_t statusDigits = 3;

// The status code at the start of `text`; 0 when it does not start with three digits.
int statusCodeAt(std::string_view text) {
  if (text.size() < statusDigits) {
    return 0;
  }
  const auto status = parseDecimal(text.substr(0, statusDigits));
  return status ? static_cast<int>(*status) : 0;
}

}  // namespace

int statusOf(std::string_view statusLine) {
  const std::size_t space = statusLine.find(' ');
  return space == std::string_view::npos ? 0 : statusCodeAt(statusLine.substr(space + 1));
}

bool takeHeadLine(AnswerHead& head, std::string_view line) {
  // After the header fields only trailers come, and they change nothing.
  if (head.complete) {
    return false;
  }
  if (line.starts_with("HTTP/")) {
    // A status line: an interim answer's fields must not leak into the next answer.
    head.status = statusOf(line);
    head.location.reset();
    head.locationSeen = false;
    head.contentEncoding.clear();
    return false;
  }
  const std::string_view field = trimBlanks(line);
  if (field.empty()) {
    // The end of an interim answer's head leaves the next answer to come.
    head.complete = head.status >= 200;
    return head.complete;
  }
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) {
    return false;
  }
  const std::string_view name = field.substr(0, colon);
  const std::string_view value = trimBlanks(field.substr(colon + 1));
  if (equalsIgnoringCase(name, "Location") && !head.locationSeen) {
    head.locationSeen = true;
    if (!value.empty()) {
      head.location = std::string(value);
    }
  } else if (equalsIgnoringCase(name, "Content-Encoding")) {
    if (!head.contentEncoding.empty()) {
      head.contentEncoding += ", ";
    }
    head.contentEncoding += value;
  }
  return false;
}

bool gzipCoded(const AnswerHead& head) {
  return equalsIgnoringCase(trimBlanks(head.contentEncoding), "gzip");
}

void takeStatusOfBrokenStream(AnswerHead& head, std::string_view status) {
  const int code = statusCodeAt(status);
  if (code >= 200 && (code < 300 || code >= 400)) {
    head.status = code;
    head.complete = true;
  }
}

}  // namespace checksum_submit
