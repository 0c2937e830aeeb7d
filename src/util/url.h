#pragma once

#include <string>
#include <string_view>

#include "util/expected.h"

namespace checksum_submit {

// An address or a relative reference split into its parts, each as written (percent-escapes
// are kept, not decoded).
struct Url {
  std::string scheme;  // lower case; empty in a relative reference
  bool hasAuthority = false;
  bool hasUserinfo = false;
  std::string userinfo;
  std::string host;  // an IPv6 literal keeps its brackets
  std::string port;  // digits; empty when the address names no port
  std::string path;
  bool hasQuery = false;
  std::string query;
  bool hasFragment = false;
  std::string fragment;
};

// Splits `text` into its parts. Fails with the reason, e.g. `invalid URL escape "%zz"`,
// `missing ']' in host` or `invalid character " " in host name`.
Expected<Url> parseUrl(std::string_view text);

// `reference` resolved against the absolute address `base`, dot segments removed. A path
// without an authority never begins with "//": "/." goes before it, so that the address
// reads back the same once written.
Url resolveReference(const Url& base, const Url& reference);

// The address as text; characters that can't stand in an address (blanks, controls,
// bytes above 0x7e and a few others) percent-escaped.
std::string formatUrl(const Url& url);

// `url` without user information and fragment, the parts that are never sent.
Url withoutUserinfoAndFragment(Url url);

// The address that goes on the wire: formatUrl without user information and fragment, and
// with "/" for an empty path.
std::string formatRequestUrl(const Url& url);

// The Host field's value: the host, and ":port" only when the address names a port.
std::string hostField(const Url& url);

// `address` with the password in its user information, if it has one, shown as "***". A
// text that does not parse is taken to hold user information up to its last "@".
std::string maskPassword(std::string_view address);

// Why `text`, which does not parse, is no address, in words that quote no part of its
// password: the reason for the text with its password masked, or "invalid userinfo" when
// the password alone kept it from parsing.
std::string parseFailureReason(std::string_view text);

}  // namespace checksum_submit
