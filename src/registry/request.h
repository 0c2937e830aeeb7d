#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// The status that refuses the request from its head alone (404, 405, 415 or 413, checked
// in that order), or nothing when the body decides.
std::optional<int> refusalFromHead(const RequestHead& head);

}  // namespace checksum_submit
