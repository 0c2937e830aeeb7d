// Addresses and references: what parses is written out and read back to the same address,
// and a reference resolved against a base reads back with the host it was resolved to.
// The input is a reference, or a base, a line feed and a reference.

#include "util/url.h"
#include "property.h"
#include "strict_utf8.h"

namespace checksum_submit {
namespace {

bool sameAuthority(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.hasAuthority == b.hasAuthority &&
         a.hasUserinfo == b.hasUserinfo && a.userinfo == b.userinfo && a.host == b.host &&
         a.port == b.port;
}

// Written out and read back, `url` is the same address.
void requireRoundTrip(const Url& url) {
  const std::string text = formatUrl(url);
  const Expected<Url> again = parseUrl(text);
  require(again.ok(), "a written address parses");
  require(sameAuthority(again.value(), url), "a written address keeps scheme and authority");
  require(again.value().hasQuery == url.hasQuery && again.value().hasFragment == url.hasFragment,
          "a written address keeps its query and fragment");
  require(formatUrl(again.value()) == text, "a written address is written the same again");
}

}  // namespace
}  // namespace checksum_submit

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace checksum_submit;
  const std::string_view input = inputText(data, size);
  const std::size_t newline = input.find('\n');
  const std::string_view baseText = newline == std::string_view::npos
                                        ? std::string_view("https://submit.zpx.pl/api/v1/checksum")
                                        : input.substr(0, newline);
  const std::string_view referenceText =
      newline == std::string_view::npos ? input : input.substr(newline + 1);

  const Expected<Url> reference = parseUrl(referenceText);
  if (!reference.ok()) {
    require(isWellFormedUtf8(reference.error()), "a parse failure is UTF-8");
    return 0;
  }
  requireRoundTrip(reference.value());

  const Expected<Url> base = parseUrl(baseText);
  if (!base.ok() || base.value().scheme.empty()) {
    return 0;
  }
  const Url target = resolveReference(base.value(), reference.value());
  requireRoundTrip(target);
  require(!target.scheme.empty(), "a resolved reference is absolute");
  // Resolved again, the address still goes to the same host.
  require(
      sameAuthority(resolveReference(base.value(), parseUrl(formatUrl(target)).value()), target),
      "resolving a resolved address keeps its host");

  const Url wire = parseUrl(formatRequestUrl(target)).value();
  require(!wire.hasUserinfo && !wire.hasFragment, "the request address has no user or fragment");
  require(wire.host == target.host && wire.port == target.port,
          "the request address goes to the same host");
  return 0;
}
