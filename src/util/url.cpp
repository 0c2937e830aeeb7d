/*
 * Splits an address or a relative reference into Url parts, resolves a reference against a base,
 * writes the parts back out and masks passwords. parseUrl takes the pieces off from the outside in
 * (fragment, scheme, query, then an authority after "//") and keeps what is left as the path,
 * checking each piece with the helpers above. resolveReference and formatUrl work only on those
 * stored parts, with percent-escapes kept as written. maskPassword and parseFailureReason reuse
 * parseUrl, so that error text about an address never quotes its password.
 */
#include "util/url.h"

#include "util/quote.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

bool isUnreserved(char c) {
  return isAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Fails on the first "%" in `text` that is not followed by two hex digits, quoting it.
Expected<void> checkEscapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      continue;
    }
    // A "%" within the last two bytes fails too: for "a%4", i is 1 and i + 2 reaches the size, and
    // the quote shows the "%4" that is left.
    if (i + 2 >= text.size() || !isAsciiHexDigit(text[i + 1]) || !isAsciiHexDigit(text[i + 2])) {
      return Failure{"invalid URL escape " + quoteText(text.substr(i, 3))};
    }
  }
  return {};
}

// The scheme's length when `text` begins with one followed by ":"; 0 otherwise.
std::size_t schemeLength(std::string_view text) {
  if (text.empty() || !isAsciiLetter(text[0])) {
    return 0;
  }
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') {
      return i;
    }
    if (!isAsciiAlphanumeric(c) && c != '+' && c != '-' && c != '.') {
      return 0;
    }
  }
  return 0;
}

Expected<void> checkUserinfo(std::string_view text) {
  for (char c : text) {
    // The failure names no character, because this text may hold a password.
    if (!isUnreserved(c) && !isSubDelimiter(c) && c != ':' && c != '%') {
      return Failure{"invalid userinfo"};
    }
  }
  if (!checkEscapes(text).ok()) {
    return Failure{"invalid userinfo"};
  }
  return {};
}

// Empty, or ":" followed by nothing but digits.
bool isOptionalPort(std::string_view text) {
  // "host:" leaves ":" with no digits after it, which passes and stores an empty port.
  if (text.empty()) {
    return true;
  }
  if (text[0] != ':') {
    return false;
  }
  for (char c : text.substr(1)) {
    if (!isAsciiDigit(c)) {
      return false;
    }
  }
  return true;
}

Expected<void> parseHostPort(std::string_view text, Url& url) {
  std::string_view host = text;
  std::string_view colonPort;
  if (!text.empty() && text[0] == '[') {
    // In an IPv6 literal the last ']' closes the host, and whatever follows it must be an optional
    // port.
    const std::size_t close = text.rfind(']');
    if (close == std::string_view::npos) {
      return Failure{"missing ']' in host"};
    }
    host = text.substr(0, close + 1);
    colonPort = text.substr(close + 1);
    for (char c : host.substr(1, host.size() - 2)) {
      if (!isAsciiHexDigit(c) && c != ':' && c != '.') {
        return Failure{"invalid character " + quoteText(std::string_view(&c, 1)) + " in host name"};
      }
    }
  } else {
    // The last colon splits off the port, so "a:b:80" gives host "a:b", which then fails on its
    // ':'.
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      colonPort = text.substr(colon);
    }
    for (std::size_t i = 0; i < host.size(); ++i) {
      const char c = host[i];
      // Bytes above 0x7f are kept: an international name in UTF-8, which the HTTPS client
      // turns into its ASCII form before it is looked up or sent.
      if (static_cast<unsigned char>(c) >= 0x80 || isUnreserved(c) || isSubDelimiter(c)) {
        continue;
      }
      if (c == '%') {
        // Checks this escape and every later one in the host at once; the hex digits that follow
        // are unreserved and pass the loop.
        if (auto escapes = checkEscapes(host.substr(i)); !escapes.ok()) {
          return escapes;
        }
        continue;
      }
      return Failure{"invalid character " + quoteText(host.substr(i, 1)) + " in host name"};
    }
  }
  if (!isOptionalPort(colonPort)) {
    return Failure{"invalid port " + quoteText(colonPort) + " after host"};
  }
  url.host = std::string(host);
  url.port = colonPort.empty() ? std::string() : std::string(colonPort.substr(1));
  return {};
}

Expected<void> parseAuthority(std::string_view text, Url& url) {
  url.hasAuthority = true;
  // The last '@' ends the user information, so in "a@b@h" the userinfo is "a@b", which
  // checkUserinfo rejects.
  const std::size_t at = text.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = text.substr(0, at);
    if (auto checked = checkUserinfo(userinfo); !checked.ok()) {
      return checked;
    }
    url.hasUserinfo = true;
    url.userinfo = std::string(userinfo);
    text.remove_prefix(at + 1);
  }
  return parseHostPort(text, url);
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  // Moves segments from input to output one at a time, and each branch shortens input, so the loop
  // ends. For example, "/a/b/../c" becomes "/a", then "/a/b", then "/a" again, and finally "/a/c".
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      // Keeps the "/" of "/./", so "/./x" leaves "/x".
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const std::size_t slash = output.rfind('/');
      // Drops the last output segment together with its slash; when there is no slash, output
      // becomes empty.
      output.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const std::size_t next = input.find('/', 1);
      const std::size_t length = next == std::string_view::npos ? input.size() : next;
      output.append(input.substr(0, length));
      input.remove_prefix(length);
    }
  }
  return output;
}

// RFC 3986, section 5.2.3.
std::string mergePaths(const Url& base, const std::string& referencePath) {
  // A base with an authority but no path puts the reference under the root.
  if (base.hasAuthority && base.path.empty()) {
    return "/" + referencePath;
  }
  const std::size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) {
    return referencePath;
  }
  // Keeps the base up to and including its last '/': base "/a/b" with reference "c" gives "/a/c".
  return base.path.substr(0, slash + 1) + referencePath;
}

// `text` with blanks, controls, bytes above 0x7e and the characters that no part of an
// address may hold as they are percent-escaped; existing escapes are kept.
std::string escapeLoose(std::string_view text) {
  std::string out;
  // Escapes byte by byte, so a UTF-8 character becomes one %XX per byte; '%' is not escaped, which
  // keeps existing escapes intact.
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool escape = byte <= 0x20 || byte >= 0x7f || c == '"' || c == '<' || c == '>' ||
                        c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
    if (escape) {
      appendPercentEscape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string formatAuthority(const Url& url) {
  std::string out = "//";
  if (url.hasUserinfo) {
    out += url.userinfo + "@";
  }
  // hostField adds the port back when the address named one.
  return out + hostField(url);
}

}  // namespace

Expected<Url> parseUrl(std::string_view text) {
  // A control byte rejects the whole text before anything is split, so none can reach a stored
  // part.
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      return Failure{"invalid control character in URL"};
    }
  }
  Url url;
  std::string_view rest = text;

  // The fragment is cut off first, at the first '#', so a '?' after it belongs to the fragment.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (auto escapes = checkEscapes(fragment); !escapes.ok()) {
      return escapes.failure();
    }
    url.hasFragment = true;
    url.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }

  // Gives its own reason for a text like ":x", ahead of the colon-in-first-segment check below.
  if (!rest.empty() && rest[0] == ':') {
    return Failure{"missing protocol scheme"};
  }
  if (const std::size_t length = schemeLength(rest); length > 0) {
    url.scheme = toLowerAscii(rest.substr(0, length));
    rest.remove_prefix(length + 1);
  }

  // The query is cut off before the authority is split, so a '?' also ends the authority.
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.hasQuery = true;
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // The authority runs to the first '/'; with npos, substr takes the whole remainder.
    const std::size_t slash = rest.find('/');
    if (auto authority = parseAuthority(rest.substr(0, slash), url); !authority.ok()) {
      return authority.failure();
    }
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  } else if (url.scheme.empty()) {
    // Such a reference would read as a scheme once resolved and written out again.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return Failure{"first path segment in URL cannot contain colon"};
    }
  }
  if (auto escapes = checkEscapes(rest); !escapes.ok()) {
    return escapes.failure();
  }
  url.path = std::string(rest);
  return url;
}

// Handles four cases in order. A reference with a scheme is kept whole. One with an authority
// takes only the base's scheme. One with an empty path keeps the base's path and query, unless it
// gives a query of its own. Any other path is taken as absolute or merged under the base's
// directory.
Url resolveReference(const Url& base, const Url& reference) {
  Url target;
  if (!reference.scheme.empty()) {
    target = reference;
    target.path = removeDotSegments(reference.path);
  } else if (reference.hasAuthority) {
    target = reference;
    target.scheme = base.scheme;
    target.path = removeDotSegments(reference.path);
  } else {
    target = base;
    if (reference.path.empty()) {
      if (reference.hasQuery) {
        target.hasQuery = true;
        target.query = reference.query;
      }
    } else {
      target.path = removeDotSegments(
          reference.path.starts_with('/') ? reference.path : mergePaths(base, reference.path));
      target.hasQuery = reference.hasQuery;
      target.query = reference.query;
    }
  }
  // Without an authority, a path that begins with "//" would be read as one once written
  // out ("https:/.//evil.example/x" would become a host); "/." in front keeps it a path.
  if (!target.hasAuthority && target.path.starts_with("//")) {
    target.path.insert(0, "/.");
  }
  // The fragment always comes from the reference, so a base fragment never carries over, even when
  // the reference has none.
  target.hasFragment = reference.hasFragment;
  target.fragment = reference.fragment;
  return target;
}

std::string formatUrl(const Url& url) {
  std::string out = url.scheme.empty() ? std::string() : url.scheme + ":";
  if (url.hasAuthority) {
    out += formatAuthority(url);
  }
  // Only the path, query and fragment go through escapeLoose; the scheme and authority are written
  // as stored.
  out += escapeLoose(url.path);
  if (url.hasQuery) {
    out += '?';
    out += escapeLoose(url.query);
  }
  if (url.hasFragment) {
    out += '#';
    out += escapeLoose(url.fragment);
  }
  return out;
}

Url withoutUserinfoAndFragment(Url url) {
  url.hasUserinfo = false;
  url.userinfo.clear();
  url.hasFragment = false;
  url.fragment.clear();
  return url;
}

std::string formatRequestUrl(const Url& url) {
  Url wire = withoutUserinfoAndFragment(url);
  if (wire.path.empty()) {
    wire.path.push_back('/');
  }
  return formatUrl(wire);
}

std::string hostField(const Url& url) {
  return url.port.empty() ? url.host : url.host + ":" + url.port;
}

// Finds where the user information starts and where its '@' is, in one of two ways, then replaces
// everything between its first ':' and that '@' with "***".
std::string maskPassword(std::string_view address) {
  std::size_t userStart = 0;
  std::size_t at = std::string_view::npos;
  const Expected<Url> parsed = parseUrl(address);
  if (parsed.ok() && parsed.value().hasAuthority) {
    const std::size_t length = schemeLength(address);
    userStart = (length > 0 ? length + 1 : 0) + 2;
    const std::size_t authorityEnd = address.find_first_of("/?#", userStart);
    at = address.substr(userStart, authorityEnd - userStart).rfind('@');
  } else {
    // A value that does not parse (or a proxy value without a scheme, which parses as
    // something else) may still hold a password; a "/" or "?" in it ends no authority here.
    const std::size_t separator = address.find("://");
    userStart = separator == std::string_view::npos ? 0 : separator + 3;
    const std::size_t last = address.rfind('@');
    // An '@' that comes before "://" is not treated as ending the user information.
    at = last == std::string_view::npos || last < userStart ? std::string_view::npos
                                                            : last - userStart;
  }
  if (at == std::string_view::npos) {
    return std::string(address);
  }
  // A colon ends the user name; user information without a colon holds no password, and the
  // address comes back unchanged.
  const std::size_t colon = address.substr(userStart, at).find(':');
  if (colon == std::string_view::npos) {
    return std::string(address);
  }
  std::string out(address.substr(0, userStart + colon + 1));
  out += "***";
  out += address.substr(userStart + at);
  return out;
}

std::string parseFailureReason(std::string_view text) {
  // Parsing the masked text means any piece quoted in the reason comes from it and never from the
  // password.
  const Expected<Url> masked = parseUrl(maskPassword(text));
  return masked.ok() ? "invalid userinfo" : masked.error();
}

}  // namespace checksum_submit
