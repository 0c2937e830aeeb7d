#include "registry/http/request.h"

#include <algorithm>
#include <charconv>

#include "common/checksum_text.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

constexpr std::string_view formType = "application/x-www-form-urlencoded";

// True when a Content-Type value names the form type; parameters such as a charset are
// allowed after it.
bool isFormType(std::string_view value) {
  return equalsIgnoringCase(trimBlanks(value.substr(0, value.find(';'))), formType);
}

bool announcesTooMuch(std::string_view value) {
  value = trimBlanks(value);
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  // A length too big to read is too big to take.
  return error == std::errc::result_out_of_range ||
         (error == std::errc{} && end == value.data() + value.size() && length > maxBodySize);
}

bool isTokenName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) > ' ' && c != 0x7F && c != ':';
  });
}

}  // namespace

bool ambiguousFraming(std::string_view version, const HeaderFields& fields) {
  std::size_t lengths = 0, codings = 0;
  for (const auto& [name, value] : fields) {
    if (!isTokenName(name)) {
      return true;
    }
    if (equalsIgnoringCase(name, "Content-Length")) {
      const std::string_view digits = trimBlanks(value);
      if (++lengths > 1 || digits.empty() ||
          !std::all_of(digits.begin(), digits.end(), isAsciiDigit)) {
        return true;
      }
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
      if (++codings > 1 || !equalsIgnoringCase(trimBlanks(value), "chunked")) {
        return true;
      }
    }
  }
  return (lengths > 0 && codings > 0) || (codings > 0 && version != "HTTP/1.1");
}

std::optional<int> refusalFromHead(const RequestHead& head) {
  if (head.path != checksumPath) {
    return 404;
  }
  if (head.method != "POST") {
    return 405;
  }
  if (!head.contentType || !isFormType(*head.contentType)) {
    return 415;
  }
  if (head.contentLength && announcesTooMuch(*head.contentLength)) {
    return 413;
  }
  return std::nullopt;
}

}  // namespace checksum_submit
