#include "common/protocol.h"

#include <algorithm>
#include <charconv>

#include "common/checksum_text.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

constexpr std::string_view keyword = "zglaszam ";
constexpr std::string_view fileWord = " plik ";
// The words of a declaration as people type them: "zg", the letter l (or the Polish one, in
// either case, as UTF-8), "aszam"; then "plik".
constexpr std::string_view keywordStart = "zg";
constexpr std::string_view keywordEnd = "aszam";
constexpr std::string_view polishL[] = {"\xC5\x82", "\xC5\x81"};
constexpr std::string_view fileName = "plik";
constexpr std::string_view formField = "sha256";
// A signed 64-bit time has at most 16 hexadecimal digits, the first below 8.
constexpr std::size_t maxTimeDigits = 16;

// Zeros before the digits change no value, so any number of them is taken: a time typed or
// padded to a fixed width is still the time the tool showed.
std::optional<std::int64_t> parseHexTime(std::string_view digits) {
  if (digits.empty()) {
    return std::nullopt;
  }
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.size() > maxTimeDigits) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : digits) {
    const auto digit = hexDigitValue(c);
    if (!digit) {
      return std::nullopt;
    }
    value = value << 4 | static_cast<std::uint64_t>(*digit);
  }
  if (value > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

bool isKeyword(std::string_view word) {
  if (word.size() < keywordStart.size() + keywordEnd.size() ||
      !equalsIgnoringCase(word.substr(0, keywordStart.size()), keywordStart) ||
      !equalsIgnoringCase(word.substr(word.size() - keywordEnd.size()), keywordEnd)) {
    return false;
  }
  const std::string_view letter =
      word.substr(keywordStart.size(), word.size() - keywordStart.size() - keywordEnd.size());
  return equalsIgnoringCase(letter, "l") || letter == polishL[0] || letter == polishL[1];
}

// The next word of `text` (runs of spaces and tabs separate words), taken off its front.
std::string_view takeWord(std::string_view& text) {
  const std::size_t start = std::min(text.find_first_not_of(" \t"), text.size());
  const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
  const std::string_view word = text.substr(start, end - start);
  text.remove_prefix(end);
  return word;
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

std::string smsMessage(std::int64_t unixTime, std::string_view sum) {
  char hex[24];
  const auto end = std::to_chars(hex, hex + sizeof hex, unixTime, 16).ptr;
  std::string message(keyword);
  message.append(hex, end);
  message += fileWord;
  message += sum;
  return message;
}

std::string smsContents(std::string_view number, std::string_view message) {
  std::string contents = "smsto:";
  contents += number;
  contents += ":";
  contents += message;
  return contents;
}

std::optional<SmsDeclaration> parseSmsDeclaration(std::string_view text) {
  text = trimBlanks(text);
  // A phone's keyboard ends a typed sentence with a full stop.
  if (!text.empty() && text.back() == '.') {
    text.remove_suffix(1);
  }
  const std::string_view words[] = {takeWord(text), takeWord(text), takeWord(text), takeWord(text)};
  if (!trimBlanks(text).empty() || !isKeyword(words[0]) ||
      !equalsIgnoringCase(words[2], fileName)) {
    return std::nullopt;
  }
  const auto declaredAt = parseHexTime(words[1]);
  auto checksum = normalizeChecksum(words[3]);
  if (!declaredAt || !checksum) {
    return std::nullopt;
  }
  return SmsDeclaration{*declaredAt, std::move(*checksum)};
}

std::string checksumFormBody(std::string_view checksum) {
  std::string body(formField);
  body += '=';
  for (char c : checksum) {
    if (isAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      body += c;
    } else if (c == ' ') {
      body += '+';
    } else {
      appendPercentEscape(body, static_cast<unsigned char>(c));
    }
  }
  return body;
}

std::optional<std::string> checksumFromForm(std::string_view body) {
  const std::size_t equals = body.find('=');
  if (body.find('&') != std::string_view::npos || equals == std::string_view::npos) {
    return std::nullopt;
  }
  const auto name = formDecode(body.substr(0, equals));
  const auto value = formDecode(body.substr(equals + 1));
  if (!name || *name != formField || !value) {
    return std::nullopt;
  }
  return normalizeChecksum(*value);
}

}  // namespace checksum_submit
