#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace checksum_submit {

// The one address the server answers.
inline constexpr std::string_view checksumPath = "/api/v1/checksum";
// Longest body accepted; the form itself is 71 bytes.
inline constexpr std::size_t maxBodySize = 1024;

// What the header fields of a request say, before its body is read.
struct RequestHead {
  std::string_view method;
  std::string_view path;
  std::optional<std::string_view> contentType;
  std::optional<std::string_view> contentLength;
};

// A request's header fields, name and value, in the order they arrived.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// True when the head of a request of HTTP `version` leaves room for two readings of where
// its body ends, so that a front before the server might read one request where the server
// reads two: a Content-Length beside a Transfer-Encoding, more than one of either, a length
// that is not a plain number, a coding other than chunked (or any, before HTTP/1.1), or a
// field name with a blank or control byte in it, which one reader may trim and another not.
bool ambiguousFraming(std::string_view version, const HeaderFields& fields);

// True when a head of `received` bytes holds more than its request line and fields take
// written plainly ("Name: value" lines): bytes the parser read past, such as what follows a
// NUL in a value or a header line folded onto the next, which a front may read as a field of
// its own. Blanks beyond the one after each colon, or a query or escapes in the target, count
// as such bytes too; the tool and nginx send none.
bool headHidesBytes(std::size_t received, std::string_view method, std::string_view target,
                    std::string_view version, const HeaderFields& fields);

// True when the head is a browser's request made for another site's page: an Origin other
// than the registry's own host (ports aside, as a front may drop the Host's port), or fetch
// metadata (any Sec-Fetch-* field) without a single "Sec-Fetch-Site: same-origin". The tool
// sends neither field, so only a page can trigger this; it is refused before it counts
// against its address's rate.
bool crossSite(const HeaderFields& fields);

// The status that refuses the request from its head alone (404, 405, 415 or 413, checked
// in that order), or nothing when the body decides.
std::optional<int> refusalFromHead(const RequestHead& head);

}  // namespace checksum_submit
