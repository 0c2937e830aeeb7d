/*
 * Ties a request's head and body to the registration decisions. `onHead` refuses bad framing,
 * cross-site pages and a wrong path, method, type or length before any body is read. `onComplete`
 * then parses the checksum, applies the per-key rate limit, records the registration and answers.
 * Answers pass through `answer`, which logs one line, except repeats inside a run of identical
 * record failures, which are only counted. One mutex guards the limiter and another the failure
 * run, so `onComplete` may run on several threads.
 */
#include "registry/http/registration_endpoint.h"

#include <algorithm>
#include <utility>

#include "common/protocol.h"
#include "registry/http/answers.h"
#include "registry/http/network_address.h"
#include "registry/http/request.h"

namespace checksum_submit {

namespace {

// While records keep failing, how often the log says how many were refused.
constexpr std::int64_t failureReportIntervalMs = 60'000;

HttpResponse refusal(int status) {
  // The body is the fixed text for the status; 405 adds Allow and 503 adds Retry-After.
  HttpResponse response{status, refusalText(status), {}};
  if (status == 405) {
    response.headers.emplace_back("Allow", "POST");
  }
  if (status == 503) {
    // As nginx's own 503 in front says: the database may take a failover's while.
    response.headers.emplace_back("Retry-After", "5");
  }
  return response;
}

// The view borrows the request's string and is only valid while that request lives.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

RegistrationEndpoint::RegistrationEndpoint(std::vector<std::string> trustedProxies,
                                           int ratePerMinute, EndpointServices services)
    : trustedProxies_(std::move(trustedProxies)),
      services_(std::move(services)),
      limiter_(ratePerMinute) {}

std::optional<HttpResponse> RegistrationEndpoint::onHead(const HttpRequest& request) {
  // Framing is checked first, so an ambiguous head gets 400 even when its path or method would
  // also be refused.
  if (ambiguousFraming(request.version, request.fields) ||
      headHidesBytes(request.headSize, request.method, request.path, request.version,
                     request.fields)) {
    // Refused before any of the body is read: a request hidden in it is never taken.
    return answer(clientOf(request), {400, ambiguousFramingText(), {}}, "");
  }
  // Cross-site refusal comes before the path check, so such a page gets 403 rather than 404.
  if (crossSite(request.fields)) {
    return answer(clientOf(request), refusal(403), "");
  }
  const auto status = refusalFromHead(
      {request.method, request.path, view(request.contentType), view(request.contentLength)});
  if (!status) {
    // Nothing here lets the server read the body and then call `onComplete`.
    return std::nullopt;
  }
  return answer(clientOf(request), refusal(*status), "");
}

HttpResponse RegistrationEndpoint::onComplete(const HttpRequest& request) {
  const std::string client = clientOf(request);
  if (request.bodyTooLarge) {
    return answer(client, refusal(413), "");
  }
  // A missing or malformed checksum is refused before the rate limit, so it consumes no token.
  const auto checksum = checksumFromForm(request.body);
  if (!checksum) {
    return answer(client, refusal(400), "");
  }
  // The 429 is logged with the checksum it refused.
  if (auto refused = rateLimited(client)) {
    return answer(client, std::move(*refused), *checksum);
  }
  // Read once, so the record and the answer text carry the same time.
  const std::int64_t receivedAt = services_.unixNow();
  const auto saved = services_.record({*checksum, receivedAt, client});
  if (!saved.ok()) {
    return recordFailed(client, saved.error(), *checksum);
  }
  // A success ends any failure run, logging its count.
  recordWorked();
  std::string body = registeredText(receivedAt, *checksum);
  if (services_.receipt) {
    // A line of its own: the tool shows the body as it is, after its "OK!" prefix.
    body += '\n';
    // The receipt is signed over the same checksum and time as the record.
    body += services_.receipt(*checksum, receivedAt);
  }
  return answer(client, HttpResponse{200, std::move(body), {}}, *checksum);
}

HttpHandlers RegistrationEndpoint::handlers() {
  HttpHandlers handlers;
  // The lambdas capture `this`, hence the endpoint must outlive the server.
  handlers.onHead = [this](const HttpRequest& request) { return onHead(request); };
  handlers.onComplete = [this](const HttpRequest& request) { return onComplete(request); };
  return handlers;
}

std::string RegistrationEndpoint::clientOf(const HttpRequest& request) const {
  return clientAddress(request.peer, request.forwardedFor, trustedProxies_);
}

HttpResponse RegistrationEndpoint::answer(const std::string& client, HttpResponse response,
                                          std::string_view checksum) {
  // The log line takes a fresh Unix time, not the time the registration was received at.
  services_.log(requestLogLine(services_.unixNow(), client, response.status, checksum));
  return response;
}

HttpResponse RegistrationEndpoint::recordFailed(const std::string& client, const std::string& error,
                                                std::string_view checksum) {
  std::lock_guard lock(failureMutex_);
  const std::int64_t now = services_.monotonicMs();
  // Same error: the run continues, with at most one summary line per 60000 ms of monotonic time,
  // and the 503 goes out without a per-request log line.
  if (failures_ && failures_->error == error) {
    ++failures_->refused;
    if (now - failures_->reportedAtMs >= failureReportIntervalMs) {
      failures_->reportedAtMs = now;
      services_.log("checksum-registry: nadal " + error +
                    "; odrzucono dotąd zgłoszeń: " + std::to_string(failures_->refused) + "\n");
    }
    return refusal(503);
  }
  if (failures_) {
    // Another error ends the run of the one before.
    services_.log("checksum-registry: odrzucono zgłoszeń: " + std::to_string(failures_->refused) +
                  " (" + failures_->error + ")\n");
  }
  // A new run starts counted at 1 and stamped now, so its first summary comes a minute after its
  // first failure.
  failures_ = FailureRun{error, 1, now};
  services_.log("checksum-registry: " + error + "\n");
  // Only the first failure of a run gets the per-request log line.
  return answer(client, refusal(503), checksum);
}

void RegistrationEndpoint::recordWorked() {
  std::lock_guard lock(failureMutex_);
  if (failures_) {
    services_.log("checksum-registry: zapis znów działa; odrzucono zgłoszeń: " +
                  std::to_string(failures_->refused) + "\n");
    failures_.reset();
  }
}

std::optional<HttpResponse> RegistrationEndpoint::rateLimited(const std::string& client) {
  // Held across both `allow` and `waitMs`, so the wait reflects the very bucket just refused.
  std::lock_guard lock(limiterMutex_);
  const std::int64_t now = services_.monotonicMs();
  const std::string key = rateLimitKey(client);
  if (limiter_.allow(key, now)) {
    return std::nullopt;
  }
  HttpResponse refused = refusal(429);
  // Whole seconds, at least one: when the next registration is earned back.
  const std::int64_t wait = std::max<std::int64_t>(1, (limiter_.waitMs(key, now) + 999) / 1000);
  refused.headers.emplace_back("Retry-After", std::to_string(wait));
  return refused;
}

}  // namespace checksum_submit
