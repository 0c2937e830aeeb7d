/*
 * Reads numeric IPv4 and IPv6 text into one 16-byte form and writes it back canonically.
 * parseIpAddress tries dotted IPv4 first and stores it IPv4-mapped. Otherwise parseIpv6 reads
 * hexadecimal groups through parseGroup, hands a trailing dotted part to parseIpv4, and widens a
 * "::" gap to eight groups. formatIpAddress rebuilds the groups from the bytes, chooses the zero
 * run to shorten, and writes groups or a dotted tail through appendGroup and appendIpv4.
 */
#include "util/ip_address.h"

#include <charconv>

#include "util/decimal.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

using Ipv4Bytes = std::array<std::uint8_t, 4>;

// Exactly four dot-separated parts must use up the whole text; an empty part fails, since
// parseDecimal rejects text without digits.
std::optional<Ipv4Bytes> parseIpv4(std::string_view text) {
  Ipv4Bytes bytes{};
  std::size_t i = 0;
  for (std::size_t part = 0; part < bytes.size(); ++part) {
    if (part > 0) {
      if (i == text.size() || text[i] != '.') {
        return std::nullopt;
      }
      ++i;
    }
    const std::size_t start = i;
    while (i < text.size() && isAsciiDigit(text[i])) {
      ++i;
    }
    const std::string_view digits = text.substr(start, i - start);
    const std::optional<std::uint64_t> value = parseDecimal(digits);
    // "010" would read as octal to some programs and as ten to others.
    if (!value || *value > 255 || (digits.size() > 1 && digits.front() == '0')) {
      return std::nullopt;
    }
    bytes[part] = static_cast<std::uint8_t>(*value);
  }
  // Trailing text such as ".5" in "1.2.3.4.5" fails here.
  if (i != text.size()) {
    return std::nullopt;
  }
  return bytes;
}

// At most four digits, so with each digit below 16 the value fits the 16-bit result.
std::optional<std::uint16_t> parseGroup(std::string_view text) {
  if (text.empty() || text.size() > 4) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (char c : text) {
    const std::optional<int> digit = hexDigitValue(c);
    if (!digit) {
      return std::nullopt;
    }
    value = value * 16 + static_cast<unsigned>(*digit);
  }
  return static_cast<std::uint16_t>(value);
}

// gap records how many groups came before "::"; the groups after it are later moved to the end of
// the eight. For "1::2", groups is {1,2}, gap is 1 and count is 2.
std::optional<std::array<std::uint16_t, 8>> parseIpv6(std::string_view text) {
  std::array<std::uint16_t, 8> groups{};
  std::size_t count = 0;
  std::optional<std::size_t> gap;  // the number of groups before "::"
  std::size_t i = 0;
  // A leading "::" is taken whole here, since the loop would otherwise read an empty token before
  // the first colon and fail.
  if (text.starts_with("::")) {
    gap = 0;
    i = 2;
  }
  while (i < text.size()) {
    // With no colon left, npos minus i still makes substr take the rest of the text.
    const std::size_t colon = text.find(':', i);
    const std::string_view token = text.substr(i, colon - i);
    if (colon == std::string_view::npos && token.find('.') != std::string_view::npos) {
      // IPv4 fills the last two groups.
      const std::optional<Ipv4Bytes> v4 = parseIpv4(token);
      // A dotted tail fills two groups, so at most six may come before it; it must also be the
      // last token.
      if (!v4 || count > 6) {
        return std::nullopt;
      }
      groups[count++] = static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]);
      groups[count++] = static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]);
      break;
    }
    const std::optional<std::uint16_t> group = parseGroup(token);
    // A ninth group fails.
    if (!group || count == groups.size()) {
      return std::nullopt;
    }
    groups[count++] = *group;
    if (colon == std::string_view::npos) {
      break;
    }
    i = colon + 1;
    // A colon straight after another marks the gap; a second "::" in one text fails.
    if (i < text.size() && text[i] == ':') {
      if (gap) {
        return std::nullopt;
      }
      gap = count;
      ++i;
    } else if (i == text.size()) {
      return std::nullopt;  // a single ":" at the end
    }
  }
  // Without "::", exactly eight groups are needed.
  if (!gap) {
    return count == groups.size() ? std::optional(groups) : std::nullopt;
  }
  // "::" stands for one zero group at least.
  if (count == groups.size()) {
    return std::nullopt;
  }
  std::array<std::uint16_t, 8> expanded{};
  // The groups after the gap go to the end; for "1::2" expanded is {1,0,0,0,0,0,0,2}.
  const std::size_t after = count - *gap;
  for (std::size_t k = 0; k < *gap; ++k) {
    expanded[k] = groups[k];
  }
  for (std::size_t k = 0; k < after; ++k) {
    expanded[groups.size() - after + k] = groups[*gap + k];
  }
  return expanded;
}

void appendIpv4(std::string& out, const std::uint8_t* bytes) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      out += '.';
    }
    out += std::to_string(bytes[i]);
  }
}

// Lower case, without leading zeros.
void appendGroup(std::string& out, std::uint16_t group) {
  // Four characters hold any 16-bit value in hex, so to_chars has room; 0x0db8 is written "db8".
  std::array<char, 4> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), group, 16).ptr;
  out.append(text.data(), end);
}

}  // namespace

std::optional<IpAddress> parseIpAddress(std::string_view text) {
  IpAddress address;
  // Bytes 10 and 11 set to 0xff before the four bytes give the mapped form ::ffff:a.b.c.d.
  if (const std::optional<Ipv4Bytes> v4 = parseIpv4(text)) {
    address.ipv4 = true;
    address.bytes[10] = 0xff;
    address.bytes[11] = 0xff;
    for (std::size_t i = 0; i < v4->size(); ++i) {
      address.bytes[12 + i] = (*v4)[i];
    }
    return address;
  }
  const auto groups = parseIpv6(text);
  if (!groups) {
    return std::nullopt;
  }
  // Each group is stored high byte first.
  for (std::size_t i = 0; i < groups->size(); ++i) {
    address.bytes[2 * i] = static_cast<std::uint8_t>((*groups)[i] >> 8);
    address.bytes[2 * i + 1] = static_cast<std::uint8_t>((*groups)[i] & 0xff);
  }
  return address;
}

// Only the first twelve bytes are compared, so the ipv4 flag plays no part.
bool isIpv4(const IpAddress& address) {
  constexpr std::array<std::uint8_t, 12> mappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::equal(mappedPrefix.begin(), mappedPrefix.end(), address.bytes.begin());
}

std::string formatIpAddress(const IpAddress& address) {
  const std::uint8_t* bytes = address.bytes.data();
  std::string out;
  if (address.ipv4) {
    appendIpv4(out, bytes + 12);
    return out;
  }
  std::array<std::uint16_t, 8> groups{};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  }
  // runStart stays past the end, meaning no "::", unless a longer zero run is found; the strict
  // comparison keeps the first of equal runs.
  std::size_t runStart = groups.size();
  std::size_t runLength = 1;  // a single zero group stays as it is
  for (std::size_t i = 0; i < groups.size();) {
    std::size_t end = i;
    while (end < groups.size() && groups[end] == 0) {
      ++end;
    }
    if (end - i > runLength) {
      runStart = i;
      runLength = end - i;
    }
    // A nonzero group moves on by one, a zero run jumps past its end.
    i = end == i ? i + 1 : end;
  }
  // The mixed forms are those the C library writes, so that an address keeps the text it
  // had in logs and databases written before.
  const bool mixed = runStart == 0 && (runLength == 6 || (runLength == 5 && groups[5] == 0xffff));
  for (std::size_t i = 0; i < groups.size();) {
    if (i == runStart) {
      out += "::";
      i += runLength;
      continue;
    }
    // No separator follows "::": in 2001:db8::1 the "1" comes straight after it.
    if (i > 0 && out.back() != ':') {
      out += ':';
    }
    // In both mixed forms the dotted tail begins at group 6, the bytes 12 to 15.
    if (i == 6 && mixed) {
      appendIpv4(out, bytes + 12);
      break;
    }
    appendGroup(out, groups[i]);
    ++i;
  }
  return out;
}

}  // namespace checksum_submit
