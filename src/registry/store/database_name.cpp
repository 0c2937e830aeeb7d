#include "registry/store/database_name.h"

#include <optional>

#include "util/text.h"

namespace checksum_submit {

namespace {

constexpr std::string_view schemes[] = {"postgresql://", "postgres://"};

std::string percentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = hexDigitValue(text[i + 1]);
      const auto low = hexDigitValue(text[i + 2]);
      if (high && low) {
        decoded += static_cast<char>(*high * 16 + *low);
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

// The query's parameters other than the password, joined again by "&".
std::string withoutPasswordParameter(std::string_view query) {
  std::string kept;
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view parameter = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (uriParameterName(parameter) == "password") {
      continue;
    }
    if (!kept.empty()) {
      kept += '&';
    }
    kept += parameter;
  }
  return kept;
}

constexpr std::size_t none = std::string_view::npos;

// Where the user's part of a postgresql:// URI ends, its "@"; npos when it has none. libpq
// ends it at the first "@" before any "/", so a "?" in the password is the password's; the
// last "@" before a "?" counts too, so that a password holding an "@" or a "/" that should
// have been escaped is cut whole all the same.
std::size_t userPartEnd(std::string_view uri) {
  const std::size_t begin = uri.find("://") + 3;
  const std::size_t firstAt = uri.find('@', begin);
  const std::size_t lastAt = uri.substr(0, uri.find('?', begin)).rfind('@');
  if (lastAt != none && lastAt >= begin) {
    return lastAt;
  }
  return firstAt < uri.find('/', begin) ? firstAt : none;
}

}  // namespace

std::size_t uriQueryAt(std::string_view uri) {
  const std::size_t at = userPartEnd(uri);
  return uri.find('?', at == none ? uri.find("://") + 3 : at);
}

std::string uriParameterName(std::string_view parameter) {
  return percentDecoded(parameter.substr(0, parameter.find('=')));
}

bool isPostgresUri(std::string_view database) {
  for (const std::string_view scheme : schemes) {
    if (database.substr(0, scheme.size()) == scheme) {
      return true;
    }
  }
  return false;
}

std::string shownDatabase(std::string_view database) {
  if (!isPostgresUri(database)) {
    return std::string(database);
  }
  const std::size_t begin = database.find("://") + 3;
  const std::size_t at = userPartEnd(database);
  const std::size_t queryAt = uriQueryAt(database);
  std::string_view head = database.substr(0, queryAt);
  std::string shown;
  if (at != none) {
    const std::size_t colon = head.find(':', begin);
    shown = std::string(head.substr(0, colon < at ? colon : at)) + std::string(head.substr(at));
  } else {
    shown = std::string(head);
  }
  if (queryAt != none) {
    const std::string query = withoutPasswordParameter(database.substr(queryAt + 1));
    if (!query.empty()) {
      shown += '?' + query;
    }
  }
  return shown;
}

}  // namespace checksum_submit
