#include "registry/http/status_page.h"

#include "common/sha256.h"

namespace checksum_submit {

namespace {

// Written as status_page.html and embedded when the program is built.
constexpr std::string_view page =
#include "status_page_html.inc"
    ;

// The text between the first `open` and the `close` after it: an inline style or script.
std::string_view inlinePart(std::string_view open, std::string_view close) {
  const std::size_t start = page.find(open) + open.size();
  return page.substr(start, page.find(close, start) - start);
}

std::string base64(const Sha256Digest& digest) {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < digest.size(); i += 3) {
    const std::size_t left = digest.size() - i;
    const unsigned group = (unsigned{digest[i]} << 16) |
                           (left > 1 ? unsigned{digest[i + 1]} << 8 : 0) |
                           (left > 2 ? unsigned{digest[i + 2]} : 0);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += left > 1 ? alphabet[(group >> 6) & 63] : '=';
    out += left > 2 ? alphabet[group & 63] : '=';
  }
  return out;
}

// A CSP source that allows exactly this inline text.
std::string hashSource(std::string_view text) {
  return "'sha256-" + base64(sha256(text)) + "'";
}

}  // namespace

std::string_view statusPageHtml() {
  return page;
}

std::string statusPagePolicy() {
  return "default-src 'none'; script-src " + hashSource(inlinePart("<script>", "</script>")) +
         "; style-src " + hashSource(inlinePart("<style>", "</style>")) +
         "; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace checksum_submit
