#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/http/http_server.h"
#include "registry/http/rate_limiter.h"
#include "registry/store/registration.h"
#include "util/expected.h"

namespace checksum_submit {

// What the endpoint takes from the rest of the server; parameters, so that its decisions
// can be tested without a database, a clock or a log.
struct EndpointServices {
  // Keeps a registration for good (the registration writer); a failure is answered 503.
  std::function<Expected<void>(HttpsRegistration)> record;
  // Unix time, the time a registration is received at.
  std::function<std::int64_t()> unixNow;
  // A monotonic time in milliseconds, for the rate limit.
  std::function<std::int64_t()> monotonicMs;
  // Writes whole lines to the server's log: one per request, and the failures to record.
  std::function<void(std::string_view)> log;
  // The answer's receipt line for a checksum received at a time, when serve signs them;
  // without it the answer has none.
  std::function<std::string(std::string_view, std::int64_t)> receipt = {};
};

// The server's one address, POST /api/v1/checksum: a request is refused from its head when
// the head decides, then, with its body, read for its checksum, held to its client's rate
// limit, recorded and answered; every answer is logged in one line naming the client (the
// last X-Forwarded-For address when the peer is one of `trustedProxies`).
class RegistrationEndpoint {
 public:
  RegistrationEndpoint(std::vector<std::string> trustedProxies, int ratePerMinute,
                       EndpointServices services);
  RegistrationEndpoint(const RegistrationEndpoint&) = delete;
  RegistrationEndpoint& operator=(const RegistrationEndpoint&) = delete;

  // The answer to a request from its head alone (a body whose end can be read two ways,
  // another path, method or type, a body too large), or nothing when its body decides.
  std::optional<HttpResponse> onHead(const HttpRequest& request);

  // The answer to the whole request. Safe to call from several threads at once.
  HttpResponse onComplete(const HttpRequest& request);

  // The HTTP server's handlers, calling this endpoint, which must outlive the server.
  HttpHandlers handlers();

 private:
  std::string clientOf(const HttpRequest& request) const;
  // `response`, logged for `client` with the start of `checksum`.
  HttpResponse answer(const std::string& client, HttpResponse response, std::string_view checksum);
  // The 429 for `client` when it may not register now; nothing when it may (then counted).
  std::optional<HttpResponse> rateLimited(const std::string& client);
  // The 503 for a record that failed with `error`. A run of failures with one error (a full
  // disk refuses every request) is logged once, with its first request, and then counted:
  // a line a minute while it lasts, and one when records work again.
  HttpResponse recordFailed(const std::string& client, const std::string& error,
                            std::string_view checksum);
  // Ends a run of failed records, logging how many were refused.
  void recordWorked();

  // A run of records that failed with one error.
  struct FailureRun {
    std::string error;
    std::int64_t refused = 0;
    std::int64_t reportedAtMs = 0;  // monotonic time of the last line about it
  };

  const std::vector<std::string> trustedProxies_;
  const EndpointServices services_;
  std::mutex limiterMutex_;  // guards the limiter
  RateLimiter limiter_;
  std::mutex failureMutex_;  // guards the run below
  std::optional<FailureRun> failures_;
};

}  // namespace checksum_submit
