#include "common/protocol.h"

#include <charconv>

#include "common/checksum_text.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

constexpr std::string_view keyword = "zglaszam ";
constexpr std::string_view fileWord = " plik ";
constexpr std::string_view formField = "sha256";
// A signed 64-bit time has at most 16 hexadecimal digits, the first below 8.
constexpr std::size_t maxTimeDigits = 16;

std::optional<std::int64_t> parseHexTime(std::string_view digits) {
  if (digits.empty() || digits.size() > maxTimeDigits) {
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
  if (text.substr(0, keyword.size()) != keyword) {
    return std::nullopt;
  }
  text.remove_prefix(keyword.size());
  const std::size_t split = text.find(fileWord);
  if (split == std::string_view::npos) {
    return std::nullopt;
  }
  const auto declaredAt = parseHexTime(text.substr(0, split));
  auto checksum = normalizeChecksum(text.substr(split + fileWord.size()));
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
