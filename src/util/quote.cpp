#include "util/quote.h"

#include <algorithm>
#include <cstdint>

#include "util/utf8.h"

namespace checksum_submit {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += hexDigits[(value >> shift) & 0xf];
  }
}

bool inRange(char32_t c, char32_t low, char32_t high) {
  return c >= low && c <= high;
}

// Shown as it is, in quotes and on a screen: letters, marks, numbers, punctuation, symbols
// and the ASCII space. Code points that no table here knows count as printable.
bool isPrintableCodePoint(char32_t c) {
  if (c < 0x20 || inRange(c, 0x7f, 0x9f)) {
    return false;
  }
  // Spaces other than U+0020, and letters and symbols drawn as blanks: a reader could not
  // tell them from it.
  if (c == 0xa0 || c == 0x1680 || inRange(c, 0x2000, 0x200a) || c == 0x2028 || c == 0x2029 ||
      c == 0x202f || c == 0x205f || c == 0x3000 || inRange(c, 0x115f, 0x1160) || c == 0x2800 ||
      c == 0x3164 || c == 0xffa0) {
    return false;
  }
  // Format characters (invisible, some of them reorder the text around them: the marks and
  // embeddings, overrides and isolates of bidirectional text) and the other characters
  // that are drawn as nothing: the grapheme joiner, variation selectors and tags.
  if (c == 0xad || c == 0x34f || inRange(c, 0x600, 0x605) || c == 0x61c || c == 0x6dd ||
      c == 0x70f || inRange(c, 0x890, 0x891) || c == 0x8e2 || inRange(c, 0x17b4, 0x17b5) ||
      inRange(c, 0x180b, 0x180f) || inRange(c, 0x200b, 0x200f) || inRange(c, 0x202a, 0x202e) ||
      inRange(c, 0x2060, 0x206f) || inRange(c, 0xfe00, 0xfe0f) || c == 0xfeff ||
      inRange(c, 0xfff0, 0xfffb) || c == 0x110bd || c == 0x110cd || inRange(c, 0x13430, 0x1343f) ||
      inRange(c, 0x1bca0, 0x1bca3) || inRange(c, 0x1d173, 0x1d17a) ||
      inRange(c, 0xe0000, 0xe0fff)) {
    return false;
  }
  // Surrogates, private use and noncharacters.
  if (inRange(c, 0xd800, 0xf8ff) || c >= 0xf0000 || inRange(c, 0xfdd0, 0xfdef) ||
      (c & 0xfffe) == 0xfffe) {
    return false;
  }
  return true;
}

// The escape of a character that can't be shown as it is: \a \b \f \n \r \t \v, \xNN for
// other controls below U+0080, \uNNNN or \UNNNNNNNN above.
void appendEscape(std::string& out, char32_t c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7f) {
    out += "\\x";
    appendHex(out, c, 2);
  } else if (c < 0x10000) {
    out += "\\u";
    appendHex(out, c, 4);
  } else {
    out += "\\U";
    appendHex(out, c, 8);
  }
}

void appendByteEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  appendHex(out, byte, 2);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Appends a run of spaces and tabs. One that may span more than widestBlankRun columns (a tab
// up to 8) could push the text after it onto a row of its own, so each of its blanks is
// escaped (\x20, \t) instead.
void appendBlanks(std::string& out, std::string_view run) {
  constexpr std::size_t widestBlankRun = 16;
  std::size_t columns = 0;
  for (const char c : run) {
    columns += c == '\t' ? 8 : 1;
  }
  if (columns <= widestBlankRun) {
    out.append(run);
    return;
  }
  for (const char c : run) {
    if (c == '\t') {
      out += "\\t";
    } else {
      appendByteEscape(out, ' ');
    }
  }
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const Utf8Character decoded = decodeUtf8(text);
    if (decoded.length == 0) {
      appendByteEscape(out, static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = decoded.codePoint;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (isPrintableCodePoint(c)) {
      out.append(text.substr(0, decoded.length));
    } else {
      appendEscape(out, c);
    }
    text.remove_prefix(decoded.length);
  }
  out += '"';
  return out;
}

std::string quoteShortened(std::string_view text, std::size_t longest) {
  if (text.size() <= longest) {
    return quoteText(text);
  }
  // Back to the start of the character at the cut, over at most the three continuation
  // bytes a character has.
  std::size_t cut = longest;
  for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80;
       ++step) {
    --cut;
  }
  if (decodeUtf8(text.substr(cut)).length == 0) {
    cut = longest;  // no character begins there: the bytes are escaped one by one anyway
  }
  std::string quoted = quoteText(text.substr(0, cut));
  quoted.insert(quoted.size() - 1, "…");
  return quoted;
}

namespace {

// Who may have written a text, and so how much of it may show as it is.
enum class Speaker {
  anyone,        // blank runs bounded; variation selectors and joiners escaped
  verifiedPeer,  // blank runs and well-formed emoji sequences as they are
  networkPath,   // as anyone, and tabs and bytes that are not UTF-8 escaped too
};

// Pictographs that take an emoji presentation selector or a joiner: the symbol blocks that
// Unicode's Extended_Pictographic property covers, in broad ranges.
bool isPictograph(char32_t c) {
  return c == 0xa9 || c == 0xae || c == 0x203c || c == 0x2049 || c == 0x2122 || c == 0x2139 ||
         inRange(c, 0x2194, 0x21ff) || inRange(c, 0x2300, 0x23ff) || c == 0x24c2 ||
         inRange(c, 0x25a0, 0x27bf) || inRange(c, 0x2934, 0x2935) || inRange(c, 0x2b00, 0x2bff) ||
         c == 0x3030 || c == 0x303d || c == 0x3297 || c == 0x3299 || inRange(c, 0x1f000, 0x1faff);
}

bool isKeycapBase(char32_t c) {
  return (c >= '0' && c <= '9') || c == '#' || c == '*';
}

constexpr char32_t presentationSelector = 0xfe0f;
constexpr char32_t zeroWidthJoiner = 0x200d;
constexpr char32_t keycap = 0x20e3;

// The code point at the start of `text`, or none when it does not start with UTF-8.
char32_t nextCodePoint(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  const Utf8Character decoded = decodeUtf8(text);
  return decoded.length == 0 ? 0 : decoded.codePoint;
}

std::string safeText(std::string_view text, LineFeeds lineFeeds, Speaker speaker) {
  std::string out;
  out.reserve(text.size());
  // The last character shown was a pictograph, one with its selector, or a modifier: the
  // end of an emoji that a joiner may extend.
  bool afterEmoji = false;
  char32_t previous = 0;
  while (!text.empty()) {
    if (isBlank(text.front())) {
      const std::size_t run = std::min(text.find_first_not_of(" \t"), text.size());
      if (speaker == Speaker::verifiedPeer) {
        out.append(text.substr(0, run));
      } else {
        std::string blanks;
        appendBlanks(blanks, text.substr(0, run));
        for (const char c : blanks) {
          // A tab moves to a column of the terminal's choosing: the width of a text with
          // one is unknown.
          if (c == '\t' && speaker == Speaker::networkPath) {
            out += "\\t";
          } else {
            out += c;
          }
        }
      }
      text.remove_prefix(run);
      afterEmoji = false;
      previous = ' ';
      continue;
    }
    const Utf8Character decoded = decodeUtf8(text);
    if (decoded.length == 0) {
      // A lone byte of the C1 range is a control to a terminal that is not in UTF-8 mode.
      const auto byte = static_cast<unsigned char>(text.front());
      if ((byte >= 0x80 && byte <= 0x9f) || speaker == Speaker::networkPath) {
        appendByteEscape(out, byte);
      } else {
        out += text.front();
      }
      text.remove_prefix(1);
      afterEmoji = false;
      previous = 0;
      continue;
    }
    const char32_t c = decoded.codePoint;
    const std::string_view rest = text.substr(decoded.length);
    const bool lineEnd = c == '\n' || (c == '\r' && rest.substr(0, 1) == "\n");
    bool shown = isPrintableCodePoint(c) || (lineEnd && lineFeeds == LineFeeds::kept);
    bool emoji = isPictograph(c);
    if (speaker == Speaker::verifiedPeer && c == presentationSelector) {
      shown = isPictograph(previous) || (isKeycapBase(previous) && nextCodePoint(rest) == keycap);
      emoji = shown;
    } else if (speaker == Speaker::verifiedPeer && c == zeroWidthJoiner) {
      shown = afterEmoji && isPictograph(nextCodePoint(rest));
    }
    if (shown) {
      out.append(text.substr(0, decoded.length));
    } else {
      appendEscape(out, c);
    }
    afterEmoji = shown && emoji;
    previous = shown ? c : 0;
    text.remove_prefix(decoded.length);
  }
  return out;
}

// The cells a character of shown text takes, counted high where terminals differ: East
// Asian wide characters and emoji from U+1100 on take two, and so, with `strict`, does every
// character outside ASCII (a terminal may draw Greek or a symbol two cells wide).
std::size_t cellsOf(char32_t c, bool strict) {
  if (c < 0x80) {
    return 1;
  }
  return strict || c >= 0x1100 ? 2 : 1;
}

std::size_t cellsOf(std::string_view text, bool strict) {
  std::size_t cells = 0;
  while (!text.empty()) {
    const Utf8Character decoded = decodeUtf8(text);
    cells += cellsOf(decoded.codePoint, strict);
    text.remove_prefix(std::max<std::size_t>(decoded.length, 1));
  }
  return cells;
}

}  // namespace

std::string terminalSafeText(std::string_view text, LineFeeds lineFeeds) {
  return safeText(text, lineFeeds, Speaker::anyone);
}

std::string terminalSafeVerifiedText(std::string_view text) {
  return safeText(text, LineFeeds::kept, Speaker::verifiedPeer);
}

std::string terminalSafeRowText(std::string_view text, std::size_t columns) {
  const std::string shown = safeText(text, LineFeeds::escaped, Speaker::networkPath);
  if (cellsOf(shown, true) <= columns) {
    return shown;
  }
  constexpr std::string_view mark = "…";
  const std::size_t markCells = cellsOf(mark, true);
  if (columns < markCells) {
    return "";
  }
  // Whole characters up to the mark; an escape may be cut, the mark says so.
  std::string cut;
  std::size_t cells = 0;
  std::string_view rest = shown;
  while (!rest.empty()) {
    const std::size_t length = std::max<std::size_t>(decodeUtf8(rest).length, 1);
    const std::size_t more = cellsOf(rest.substr(0, length), true);
    if (cells + more + markCells > columns) {
      break;
    }
    cut.append(rest.substr(0, length));
    cells += more;
    rest.remove_prefix(length);
  }
  return cut + std::string(mark);
}

std::size_t terminalCells(std::string_view text) {
  return cellsOf(text, false);
}

}  // namespace checksum_submit
