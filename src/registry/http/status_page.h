#pragma once

#include <string>
#include <string_view>

namespace checksum_submit {

// The jury's status page: one HTML document, its style and script inline, that draws the
// figures it fetches from /status.json every few seconds. Needs nothing from elsewhere.
std::string_view statusPageHtml();

// The Content-Security-Policy for the page: its own inline style and script (named by their
// SHA-256) and requests to its own origin, nothing else.
std::string statusPagePolicy();

}  // namespace checksum_submit
