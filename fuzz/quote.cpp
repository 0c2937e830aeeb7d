// Quoting: a quoted text is printable UTF-8 that reads back, escape by escape, as the bytes
// it was made of; a text made safe for a terminal holds nothing that acts on one, reorders
// or hides text, or pushes text onto a row of its own, keeps all else, and stays as it is
// when made safe again.

#include <optional>

#include "property.h"
#include "strict_utf8.h"
#include "util/quote.h"
#include "util/text.h"

namespace checksum_submit {
namespace {

std::optional<char32_t> hexValue(std::string_view digits) {
  char32_t value = 0;
  for (char c : digits) {
    const std::optional<int> digit = hexDigitValue(c);
    if (!digit) {
      return std::nullopt;
    }
    value = value << 4 | static_cast<char32_t>(*digit);
  }
  return value;
}

// The bytes that quoteText wrote `quoted` for; nothing when it is no such text.
std::optional<std::string> unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
    return std::nullopt;
  }
  std::string_view rest = quoted.substr(1, quoted.size() - 2);
  std::string out;
  while (!rest.empty()) {
    const char c = rest.front();
    rest.remove_prefix(1);
    if (c == '"') {
      return std::nullopt;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (rest.empty()) {
      return std::nullopt;
    }
    const char kind = rest.front();
    rest.remove_prefix(1);
    constexpr std::string_view simple = "\"\\abfnrtv";
    constexpr std::string_view meaning = "\"\\\a\b\f\n\r\t\v";
    if (const std::size_t at = simple.find(kind); at != std::string_view::npos) {
      out += meaning[at];
      continue;
    }
    const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
    if (digits == 0 || rest.size() < digits) {
      return std::nullopt;
    }
    const std::optional<char32_t> value = hexValue(rest.substr(0, digits));
    if (!value) {
      return std::nullopt;
    }
    rest.remove_prefix(digits);
    // \xNN is a byte as it was, whether or not it is UTF-8; the others are characters.
    out += kind == 'x' ? std::string(1, static_cast<char>(*value)) : encodeUtf8(*value);
  }
  return out;
}

// True when `text` holds a byte that a terminal would act on rather than show.
bool actsOnTerminal(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool lineEnd =
        byte == '\n' || (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if ((byte < 0x20 && byte != '\t' && !lineEnd) || byte == 0x7f) {
      return true;
    }
    const auto c = decodeStrictly(text.substr(i));
    if (c && c->codePoint >= 0x80 && c->codePoint <= 0x9f) {
      return true;
    }
    if (!c && byte >= 0x80 && byte <= 0x9f) {
      return true;
    }
    if (c) {
      i += c->length - 1;
    }
  }
  return false;
}

// True when `text` holds a character that reorders the text around it or hides it: the
// bidirectional marks, embeddings, overrides and isolates, zero-width characters, the line
// and paragraph separators.
bool reordersOrHides(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = decodeStrictly(text.substr(i));
    if (!c) {
      continue;
    }
    const char32_t p = c->codePoint;
    if (p == 0x61c || (p >= 0x200b && p <= 0x200f) || (p >= 0x2028 && p <= 0x202e) ||
        (p >= 0x2066 && p <= 0x2069) || p == 0xfeff) {
      return true;
    }
    i += c->length - 1;
  }
  return false;
}

// True when a run of spaces and tabs in `text` may span more than 16 columns, a tab up to 8.
bool hasWideBlankRun(std::string_view text) {
  std::size_t columns = 0;
  for (const char c : text) {
    columns = c == ' ' ? columns + 1 : c == '\t' ? columns + 8 : 0;
    if (columns > 16) {
      return true;
    }
  }
  return false;
}

// True when every character of `text` is one that quoting shows as it is (a tab, a line
// feed and a carriage return before one aside, which a screen shows as they are).
bool showsAsItIs(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = decodeStrictly(text.substr(i));
    if (!c) {
      ++i;
      continue;
    }
    const std::string_view character = text.substr(i, c->length);
    const bool blankOrLineEnd = c->codePoint == '\t' || c->codePoint == '\n' ||
                                (c->codePoint == '\r' && text.substr(i + 1, 1) == "\n");
    const std::string quoted = quoteText(character);
    if (!blankOrLineEnd && character != "\"" && character != "\\" &&
        quoted != "\"" + std::string(character) + "\"") {
      return false;
    }
    i += c->length;
  }
  return true;
}

// The cells terminalSafeRowText counts for printable UTF-8: one for ASCII, two for others.
std::size_t cellsCountedHigh(std::string_view text) {
  std::size_t cells = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    cells += byte < 0x80 ? 1 : (byte & 0xc0) == 0xc0 ? 2 : 0;
  }
  return cells;
}

}  // namespace
}  // namespace checksum_submit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  const std::string_view text = inputText(data, size);

  const std::string quoted = quoteText(text);
  require(isWellFormedUtf8(quoted), "a quoted text is UTF-8");
  for (std::size_t i = 0; i < quoted.size();) {
    const auto c = decodeStrictly(std::string_view(quoted).substr(i));
    require(c->codePoint >= 0x20 && c->codePoint != 0x7f &&
                !(c->codePoint >= 0x80 && c->codePoint <= 0x9f),
            "a quoted text holds no control");
    i += c->length;
  }
  const std::optional<std::string> back = unquote(quoted);
  require(back && *back == text, "a quoted text reads back as the text");

  const std::string safe = terminalSafeText(text);
  require(!actsOnTerminal(safe), "a terminal-safe text holds nothing that acts on a terminal");
  require(!reordersOrHides(safe), "a terminal-safe text holds nothing that reorders or hides");
  require(!hasWideBlankRun(safe), "a terminal-safe text holds no blank run a row wide");
  const bool harmless = !actsOnTerminal(text) && showsAsItIs(text) && !hasWideBlankRun(text);
  require(!harmless || safe == text, "a harmless text is kept as it is");
  require(terminalSafeText(safe) == safe, "a terminal-safe text is safe as it is");

  const std::string verified = terminalSafeVerifiedText(text);
  require(!actsOnTerminal(verified),
          "a verified peer's text holds nothing that acts on a terminal");
  require(terminalSafeVerifiedText(verified) == verified, "a verified peer's safe text stays");

  for (const std::size_t columns : {0, 1, 2, 3, 20, 80}) {
    const std::string row = terminalSafeRowText(text, columns);
    require(isWellFormedUtf8(row), "a row's text is UTF-8");
    require(!actsOnTerminal(row) && !reordersOrHides(row) && !hasWideBlankRun(row),
            "a row's text is terminal-safe");
    require(row.find_first_of("\t\n") == std::string::npos, "a row's text has no tab or line feed");
    require(cellsCountedHigh(row) <= columns, "a row's text fits its columns");
  }
  return 0;
}
