/*
 * Parses an SMS declaration in four steps. It matches the keyword exactly and case-sensitively,
 * then splits the rest at the first " plik ". It reads the time with parseHexTime and the checksum
 * with normalizeChecksum. If either of the two fails, the whole text is rejected.
 */
#include "registry/sms_declaration.h"

#include "registry/checksum_text.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

constexpr std::string_view keyword = "zglaszam ";
constexpr std::string_view fileWord = " plik ";
// A signed 64-bit time has at most 16 hexadecimal digits, the first below 8.
constexpr std::size_t maxTimeDigits = 16;

std::optional<std::int64_t> parseHexTime(std::string_view digits) {
  // Sixteen digits fit in 64 unsigned bits, so the shifts never overflow. Leading zeros count
  // toward the limit.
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
  // Sixteen digits whose value exceeds INT64_MAX, such as any starting at 8 or above, are refused.
  if (value > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

}  // namespace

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

}  // namespace checksum_submit
