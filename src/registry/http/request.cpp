/*
 * Stateless checks on a parsed request head, made before its body is read. `ambiguousFraming`
 * rejects heads whose body end could be read two ways. `headHidesBytes` compares the bytes
 * received with the head written back plainly. `crossSite` matches Origin and Sec-Fetch metadata
 * against Host. `refusalFromHead` picks the status for a wrong path, method, type or length. Each
 * walks the header fields in arrival order.
 */
#include "registry/http/request.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "common/checksum_text.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

constexpr std::string_view formType = "application/x-www-form-urlencoded";

// True when a Content-Type value names the form type; parameters such as a charset are
// allowed after it.
bool isFormType(std::string_view value) {
  // "Application/X-WWW-Form-Urlencoded; charset=utf-8" matches: the part before ';' is trimmed and
  // compared ignoring case.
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
    // Bytes of 0x80 and above pass, as the comparison is unsigned.
    return static_cast<unsigned char>(c) > ' ' && c != 0x7F && c != ':';
  });
}

// The host of an authority ("host", "host:port", "[v6]:port"), without its port; empty when
// it is not one.
std::string_view hostOf(std::string_view authority) {
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t end = authority.find(']');
    // The brackets are kept: "[::1]:8080" gives "[::1]", and a missing ']' gives empty.
    return end == std::string_view::npos ? std::string_view() : authority.substr(0, end + 1);
  }
  return authority.substr(0, authority.find(':'));
}

bool isFetchMetadata(std::string_view name) {
  constexpr std::string_view prefix = "Sec-Fetch-";
  // At least one byte must follow the prefix, so a bare "Sec-Fetch-" is not fetch metadata.
  return name.size() > prefix.size() && equalsIgnoringCase(name.substr(0, prefix.size()), prefix);
}

}  // namespace

bool headHidesBytes(std::size_t received, std::string_view method, std::string_view target,
                    std::string_view version, const HeaderFields& fields) {
  constexpr std::size_t lineEnd = 2;
  // For "POST /api/v1/checksum HTTP/1.1" this is 4+1+16+1+8+2, plus 2 for the blank line, making
  // 34; "Host: a" adds 4+2+1+2.
  std::size_t plain = method.size() + 1 + target.size() + 1 + version.size() + lineEnd + lineEnd;
  for (const auto& [name, value] : fields) {
    plain += name.size() + 2 + value.size() + lineEnd;
  }
  // Only a surplus counts; a head shorter than the plain form passes.
  return received > plain;
}

bool crossSite(const HeaderFields& fields) {
  std::string_view host;
  std::vector<std::string_view> origins, sites;
  bool fetchMetadata = false;
  for (const auto& [name, value] : fields) {
    if (equalsIgnoringCase(name, "Host")) {
      host = hostOf(trimBlanks(value));
    } else if (equalsIgnoringCase(name, "Origin")) {
      origins.push_back(trimBlanks(value));
    } else if (isFetchMetadata(name)) {
      fetchMetadata = true;
      if (equalsIgnoringCase(name, "Sec-Fetch-Site")) {
        sites.push_back(trimBlanks(value));
      }
    }
  }
  // Any Sec-Fetch-* field requires exactly one Sec-Fetch-Site, equal to "same-origin"
  // case-sensitively.
  if (fetchMetadata && (sites.size() != 1 || sites.front() != "same-origin")) {
    return true;
  }
  if (origins.empty()) {
    // No Origin and no fetch metadata is how the tool's requests look, so they pass.
    return false;
  }
  // An origin is "scheme://authority"; "null" and anything else is no page of ours.
  const std::size_t separator = origins.front().find("://");
  // Two Origins, or one without a scheme such as "null", are refused.
  if (origins.size() != 1 || separator == std::string_view::npos) {
    return true;
  }
  const std::string_view originHost = hostOf(origins.front().substr(separator + 3));
  return host.empty() || !equalsIgnoringCase(originHost, host);
}

bool ambiguousFraming(std::string_view version, const HeaderFields& fields) {
  std::size_t lengths = 0, codings = 0;
  for (const auto& [name, value] : fields) {
    if (!isTokenName(name)) {
      return true;
    }
    if (equalsIgnoringCase(name, "Content-Length")) {
      const std::string_view digits = trimBlanks(value);
      // A second Content-Length, or one that is empty or not all digits, is ambiguous at once.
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
  // Both a length and a coding is ambiguous, as is chunked on any version other than HTTP/1.1.
  return (lengths > 0 && codings > 0) || (codings > 0 && version != "HTTP/1.1");
}

std::optional<int> refusalFromHead(const RequestHead& head) {
  if (head.path != checksumPath) {
    return 404;
  }
  if (head.method != "POST") {
    return 405;
  }
  // A missing Content-Type is refused with 415, the same as a wrong one.
  if (!head.contentType || !isFormType(*head.contentType)) {
    return 415;
  }
  if (head.contentLength && announcesTooMuch(*head.contentLength)) {
    return 413;
  }
  return std::nullopt;
}

}  // namespace checksum_submit
