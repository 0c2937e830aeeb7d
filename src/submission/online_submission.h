#pragma once

#include <string>
#include <string_view>

namespace checksum_submit {

// The error line's text after "Wystąpił błąd: ": Post, the quoted address of the request
// that failed with its password hidden, and the cause.
std::string requestErrorText(std::string_view address, std::string_view cause);

// The line that reports a failed exchange, "Wystąpił błąd: " and `error`. For a terminal
// (`terminal`) the error's bytes are shown, not obeyed, as the answer's body is, and a line
// feed in it shows as \n so that the report stays one line: libcurl's part of the text can
// carry a certificate's names, host names or a server's words.
std::string errorMessage(std::string_view error, bool terminal);

// The line that reports the server's final answer: success only for status 200. Made in
// the body's own buffer, which may hold up to a mebibyte.
std::string answerMessage(int status, std::string body);

// Posts `checksum` to checksumURL, following redirects and the proxy settings of the
// environment, within HTTPtimeout; prints one line with the server's answer or the error.
void sendChecksumOverInternet(const std::string& checksum);

}  // namespace checksum_submit
