#include "registry/request.h"

#include <charconv>

#include "registry/checksum_text.h"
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

// A form-encoded name or value decoded: "+" is a blank, "%XY" a byte.
std::optional<std::string> formDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) {
        return std::nullopt;
      }
      const auto high = hexDigitValue(text[i + 1]);
      const auto low = hexDigitValue(text[i + 2]);
      if (!high || !low) {
        return std::nullopt;
      }
      out += static_cast<char>(*high * 16 + *low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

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

std::optional<std::string> checksumFromForm(std::string_view body) {
  const std::size_t equals = body.find('=');
  if (body.find('&') != std::string_view::npos || equals == std::string_view::npos) {
    return std::nullopt;
  }
  const auto name = formDecode(body.substr(0, equals));
  const auto value = formDecode(body.substr(equals + 1));
  if (!name || *name != "sha256" || !value) {
    return std::nullopt;
  }
  return normalizeChecksum(*value);
}

}  // namespace checksum_submit
