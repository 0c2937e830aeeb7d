#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace checksum_submit {

// The error line's text after "Wystąpił błąd: ": Post, the quoted address of the request
// that failed with its password hidden, and the cause.
std::string requestErrorText(std::string_view address, std::string_view cause);

// Why no final answer came: the address of the request that failed, and the cause.
struct RequestFailure {
  std::string address;
  std::string cause;
  // The cause is worded on the network path, before any peer was verified: libcurl's or the
  // system's text, which can quote a certificate's names or a proxy's answer, so anyone
  // between the tool and the server may have written part of it. Causes of the program's
  // own, or quoting what the verified server said, are not.
  bool fromNetworkPath = false;
};

// The line that reports a failed exchange, "Wystąpił błąd: " and requestErrorText. On a
// terminal `columns` wide (none: not a terminal) its bytes are shown, not obeyed, and line
// feeds show as \n so that the report stays one line; a cause from the network path is held
// to the rest of the row (terminalSafeRowText), so that none of it can start a row and pass
// for the program's words. Elsewhere the text passes byte for byte.
std::string errorMessage(const RequestFailure& failure, std::optional<std::size_t> columns);

// The line that reports the server's final answer: success only for status 200. Made in
// the body's own buffer, which may hold up to a mebibyte.
std::string answerMessage(int status, std::string body);

// Posts `checksum` to checksumURL, following redirects and the proxy settings of the
// environment, within HTTPtimeout; prints one line with the server's answer or the error.
void sendChecksumOverInternet(const std::string& checksum);

}  // namespace checksum_submit
