#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace checksum_submit {

// What the head of an answer has said so far, as its lines arrive one by one (status line,
// header fields, the blank line; interim 1xx answers before the final one).
struct AnswerHead {
  // The final answer's header fields arrived in full; later lines (trailers) change nothing.
  bool complete = false;
  // The code of the latest status line; 0 when it had none.
  int status = 0;
  // The first Location field's value without surrounding blanks; none when absent or empty.
  std::optional<std::string> location;
  bool locationSeen = false;
  // The Content-Encoding fields' values, joined by ", ".
  std::string contentEncoding;
};

// The status code of "HTTP/1.1 200 OK" or "HTTP/2 200": the three characters after the
// first space; 0 when they are not three digits.
int statusOf(std::string_view statusLine);

// Takes one line of the head as received, line end included. True when it was the blank
// line that ends the final answer's head, so that the body follows.
bool takeHeadLine(AnswerHead& head, std::string_view line);

// True when the body of the completed head is gzip-coded, and nothing else.
bool gzipCoded(const AnswerHead& head);

// Takes the final answer's :status value of an HTTP/2 stream that broke before its header
// fields were handed on: the head counts as complete with it, unless it is a redirect (3xx),
// whose Location was lost with the other fields, or no final status at all.
void takeStatusOfBrokenStream(AnswerHead& head, std::string_view status);

}  // namespace checksum_submit
