#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "util/expected.h"

namespace checksum_submit {

// One request as it goes on the wire. The header fields are sent in this order: Host,
// User-Agent, Content-Length (only with a body), Content-Type, Referer (when given),
// Accept-Encoding: gzip; no others.
struct HttpsRequest {
  std::string url;   // absolute http or https address, no user information, no fragment
  std::string host;  // the Host field's value
  bool post = true;  // POST with `body`, or GET without a body
  std::string body;
  std::string userAgent;
  std::string contentType;
  std::optional<std::string> referer;
  std::string proxy;  // "scheme://host:port", or "" for a direct connection
};

// What came back for one request.
struct HttpsAnswer {
  // The header fields of the answer (not of an interim 1xx one) arrived in full; then
  // `status`, `location` and the bytes in `body` count even when `error` is set.
  bool headersComplete = false;
  int status = 0;
  // The first Location field's value without surrounding blanks; none when absent or empty.
  std::optional<std::string> location;
  // The body read so far, decoded when the answer is gzip-coded; at most maxAnswerBody
  // bytes, where the reading stops and the connection is closed.
  std::string body;
  // The deadline passed before the exchange ended.
  bool timedOut = false;
  // Why the exchange ended before the body did, in the client's words; empty otherwise.
  std::string error;
};

struct HttpsSessionState;
struct HttpsSessionDeleter {
  void operator()(HttpsSessionState* state) const;
};
// The client of one submission; its connection is reused by the next request when it can.
using HttpsSession = std::unique_ptr<HttpsSessionState, HttpsSessionDeleter>;

// A new client, on libcurl loaded now: TLS 1.2 or later, peer and host name always verified
// against the system's trusted roots (SSL_CERT_FILE applies for every TLS backend but
// Schannel, SSL_CERT_DIR where the backend reads folders), HTTP/2 (where libcurl has it) or
// HTTP/1.1 by ALPN, no cookies, no proxy but the one each request names. Fails when libcurl can't
// be loaded, is too old, or refuses a setting.
Expected<HttpsSession> openHttpsSession();

// Sends `request` and reads the answer to its end, to `deadline` or to a failure. A TLS
// handshake that takes longer than TLShandshakeTimeout fails with "TLS handshake timeout".
HttpsAnswer sendHttpsRequest(HttpsSessionState& session, const HttpsRequest& request,
                             std::chrono::steady_clock::time_point deadline);

}  // namespace checksum_submit
