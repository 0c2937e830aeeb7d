/*
 * Tests RegistrationEndpoint, which handles a checksum POST in two calls. onHead may refuse from
 * the request head alone. onComplete, given the body, parses the checksum, applies the per-client
 * rate limit, records an HttpsRegistration through the store callback and answers. The fixture's
 * callbacks write into its fields and read its two clocks, so each test sets fields and then
 * inspects what was recorded and logged. The wall clock stamps registrations and log lines, while
 * the steady millisecond clock drives the rate limit and how often store failures are reported.
 */
#include "registry/http/registration_endpoint.h"

#include <gtest/gtest.h>

#include "common/protocol.h"
#include "registry/http/answers.h"
#include "registry/http/request.h"

namespace checksum_submit {
namespace {

constexpr std::int64_t noon = 1774699200;  // 2026-03-28T12:00:00Z
const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";
const std::string proxy = "10.0.0.1";

// An endpoint whose store, clocks and log are these fields; at most two registrations a
// minute from one client, the requests through `proxy` counted for the address it forwards.
struct Endpoint : ::testing::Test {
  std::vector<HttpsRegistration> recorded;
  std::optional<std::string> recordFailure;
  std::int64_t wallClock = noon;
  std::int64_t steadyMs = 0;
  std::vector<std::string> log;
  RegistrationEndpoint endpoint{{proxy},
                                2,
                                {[this](HttpsRegistration registration) -> Expected<void> {
                                   if (recordFailure) {
                                     return Failure{*recordFailure};
                                   }
                                   recorded.push_back(std::move(registration));
                                   return {};
                                 },
                                 [this] { return wallClock; }, [this] { return steadyMs; },
                                 [this](std::string_view line) { log.emplace_back(line); }}};

  // Builds a well-formed form POST with Content-Type and Content-Length both in the parsed members
  // and in the raw fields. It is static so the test without the fixture can use it too.
  static HttpRequest post(std::string peer, std::string body) {
    HttpRequest request;
    request.method = "POST";
    request.path = "/api/v1/checksum";
    request.version = "HTTP/1.1";
    request.contentType = "application/x-www-form-urlencoded";
    request.contentLength = std::to_string(body.size());
    request.fields = {{"Content-Type", *request.contentType},
                      {"Content-Length", *request.contentLength}};
    request.peer = std::move(peer);
    request.body = std::move(body);
    return request;
  }
};

TEST_F(Endpoint, RefusesFromTheHeadAloneAndLogsTheRefusal) {
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::string type;
    HeaderFields added;
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  const std::string form = "application/x-www-form-urlencoded";
  // In order: a second Content-Length gives 400 with the ambiguous-framing text, a cross-site
  // fetch 403, another path 404, GET 405 with an Allow header, and a non-form type 415.
  const Case cases[] = {
      {"two lengths", "POST", "/api/v1/checksum", form, {{"Content-Length", "5"}}, 400, {}},
      {"another site",
       "POST",
       "/api/v1/checksum",
       form,
       {{"Sec-Fetch-Site", "cross-site"}},
       403,
       {}},
      {"another path", "POST", "/", form, {}, 404, {}},
      {"another method", "GET", "/api/v1/checksum", form, {}, 405, {{"Allow", "POST"}}},
      {"another type", "POST", "/api/v1/checksum", "text/plain", {}, 415, {}},
  };
  for (const auto& c : cases) {
    log.clear();
    HttpRequest request = post("203.0.113.5", "");
    request.method = c.method;
    request.path = c.path;
    request.contentType = c.type;
    request.fields.insert(request.fields.end(), c.added.begin(), c.added.end());
    const auto refused = endpoint.onHead(request);
    ASSERT_TRUE(refused) << c.name;
    EXPECT_EQ(refused->status, c.status) << c.name;
    EXPECT_EQ(refused->body, c.status == 400 ? ambiguousFramingText() : refusalText(c.status))
        << c.name;
    EXPECT_EQ(refused->headers, c.headers) << c.name;
    // Each refusal is logged once, with the wall-clock time, the peer and no checksum.
    EXPECT_EQ(log, std::vector<std::string>{requestLogLine(noon, "203.0.113.5", c.status, "")})
        << c.name;
  }
  // A head that leaves the decision to the body: nothing answered, nothing logged.
  log.clear();
  // A good head returns no answer, so the caller reads the body and calls onComplete.
  EXPECT_FALSE(endpoint.onHead(post("203.0.113.5", "")));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(recorded.empty());
}

TEST_F(Endpoint, RefusesABodyTooLargeOrWithoutAChecksumAndRecordsNothing) {
  HttpRequest tooLarge = post("203.0.113.5", "");
  tooLarge.bodyTooLarge = true;
  // The body is flagged too large before any parsing, and this gives 413.
  EXPECT_EQ(endpoint.onComplete(tooLarge).status, 413);
  // A value too short to be a checksum is refused with 400, and the refusal is still logged.
  const HttpResponse malformed = endpoint.onComplete(post("203.0.113.5", "sha256=abc"));
  EXPECT_EQ(malformed.status, 400);
  EXPECT_EQ(malformed.body, refusalText(400));
  EXPECT_TRUE(recorded.empty());
  EXPECT_EQ(log, (std::vector<std::string>{requestLogLine(noon, "203.0.113.5", 413, ""),
                                           requestLogLine(noon, "203.0.113.5", 400, "")}));
}

TEST_F(Endpoint, RecordsTheChecksumForTheForwardedClientOnlyBehindATrustedProxy) {
  HttpRequest proxied = post(proxy, checksumFormBody(sum));
  proxied.forwardedFor = {"198.51.100.7"};
  HttpRequest direct = post("192.0.2.9", checksumFormBody(sum));
  direct.forwardedFor = {"198.51.100.7"};  // from an untrusted peer: ignored

  // The proxied request is logged and recorded under the forwarded client, the direct one under
  // its own peer.
  const HttpResponse first = endpoint.onComplete(proxied);
  // Moving the wall clock shows that both the answer's time and the recorded time are taken from
  // it.
  wallClock = noon + 1;
  const HttpResponse second = endpoint.onComplete(direct);

  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, registeredText(noon, sum));
  EXPECT_EQ(second.body, registeredText(noon + 1, sum));
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].client, "198.51.100.7");
  EXPECT_EQ(recorded[0].receivedAt, noon);
  EXPECT_EQ(recorded[0].checksum, sum);
  EXPECT_EQ(recorded[1].client, "192.0.2.9");
  EXPECT_EQ(log, (std::vector<std::string>{requestLogLine(noon, "198.51.100.7", 200, sum),
                                           requestLogLine(noon + 1, "192.0.2.9", 200, sum)}));
}

TEST_F(Endpoint, AnswersAFailedRecordWith503AndLogsWhy) {
  // The store's message is logged with a prefix before the request's own line, which keeps the
  // checksum it failed to record.
  recordFailure = "dysk pełny";
  const HttpResponse answer = endpoint.onComplete(post("203.0.113.5", checksumFormBody(sum)));
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(answer.body, refusalText(503));
  EXPECT_EQ(log, (std::vector<std::string>{"checksum-registry: dysk pełny\n",
                                           requestLogLine(noon, "203.0.113.5", 503, sum)}));
}

TEST_F(Endpoint, SaysARunOfFailedRecordsOnceAndThenCountsIt) {
  recordFailure = "dysk pełny";
  const auto postFrom = [](int n) {
    return post("203.0.113." + std::to_string(n), checksumFormBody(sum));
  };
  // Only the first failure of a run is logged, as the message plus its request line; the next 99
  // add nothing.
  for (int n = 1; n <= 100; ++n) {
    EXPECT_EQ(endpoint.onComplete(postFrom(n)).status, 503);
  }
  const std::vector<std::string> first = {"checksum-registry: dysk pełny\n",
                                          requestLogLine(noon, "203.0.113.1", 503, sum)};
  EXPECT_EQ(log, first);
  // A minute on, still failing: one line with the count so far.
  steadyMs = 60'000;
  EXPECT_EQ(endpoint.onComplete(postFrom(101)).status, 503);
  EXPECT_EQ(endpoint.onComplete(postFrom(102)).status, 503);
  std::vector<std::string> expected = first;
  expected.push_back("checksum-registry: nadal dysk pełny; odrzucono dotąd zgłoszeń: 101\n");
  EXPECT_EQ(log, expected);
  // Records work again: the run's total, then each request as before.
  recordFailure.reset();
  EXPECT_EQ(endpoint.onComplete(postFrom(103)).status, 200);
  // The first success after a run logs the run's total, 102, before its own request line.
  expected.push_back("checksum-registry: zapis znów działa; odrzucono zgłoszeń: 102\n");
  expected.push_back(requestLogLine(noon, "203.0.113.103", 200, sum));
  EXPECT_EQ(log, expected);
  // Another failure after that is said again.
  recordFailure = "dysk pełny";
  EXPECT_EQ(endpoint.onComplete(postFrom(104)).status, 503);
  // A new failure after recovery starts a new run, so it logs the message and its request line
  // again.
  EXPECT_EQ(log.size(), expected.size() + 2);
}

TEST_F(Endpoint, HoldsEachClientToItsRateAndSaysWhenToComeBack) {
  const HttpRequest request = post("203.0.113.5", checksumFormBody(sum));
  EXPECT_EQ(endpoint.onComplete(request).status, 200);
  EXPECT_EQ(endpoint.onComplete(request).status, 200);
  // Two a minute: the third waits for one to be earned back, 30 s, rounded up to seconds.
  steadyMs = 100;
  HttpResponse refused = endpoint.onComplete(request);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.headers,
            (std::vector<std::pair<std::string, std::string>>{{"Retry-After", "30"}}));
  // A rate refusal is logged with the checksum it carried.
  EXPECT_EQ(log.back(), requestLogLine(noon, "203.0.113.5", 429, sum));
  // Another client has its own allowance; an address of the same IPv6 /64 does not.
  EXPECT_EQ(endpoint.onComplete(post("203.0.113.6", checksumFormBody(sum))).status, 200);
  EXPECT_EQ(endpoint.onComplete(post("2001:db8::1", checksumFormBody(sum))).status, 200);
  EXPECT_EQ(endpoint.onComplete(post("2001:db8::2", checksumFormBody(sum))).status, 200);
  // The three IPv6 addresses share one /64 and therefore one allowance of two, so the third is
  // refused.
  EXPECT_EQ(endpoint.onComplete(post("2001:db8::3", checksumFormBody(sum))).status, 429);
  // Within the last second the wait is still one whole second.
  steadyMs = 30'000 - 1;
  refused = endpoint.onComplete(request);
  EXPECT_EQ(refused.headers,
            (std::vector<std::pair<std::string, std::string>>{{"Retry-After", "1"}}));
  steadyMs = 30'000;
  EXPECT_EQ(endpoint.onComplete(request).status, 200);
  // Six were recorded: two at first, one from the other IPv4 client, two from the /64, and the
  // last after 30 s.
  EXPECT_EQ(recorded.size(), 6u);
}

// A receipt only for what was recorded and answered 200, as the answer's second line.
TEST(EndpointReceipts, SignOnlyWhatIsRecorded) {
  bool recordFails = false;
  std::vector<std::string> signedFor;
  // This endpoint has no trusted proxies. Its fifth callback signs a receipt for a checksum and
  // receive time, and its text is appended to the answer after a newline.
  RegistrationEndpoint endpoint{
      {},
      2,
      {[&](HttpsRegistration) -> Expected<void> {
         return recordFails ? Expected<void>(Failure{"disk I/O error"}) : Expected<void>();
       },
       [] { return noon; }, [] { return std::int64_t{0}; }, [](std::string_view) {},
       [&](std::string_view checksum, std::int64_t receivedAt) {
         signedFor.push_back(std::string(checksum) + "@" + std::to_string(receivedAt));
         return std::string("Pokwitowanie: R");
       }}};
  const struct {
    const char* what;
    std::string body;
    bool recordFails;
    int status;
  } cases[] = {
      {"no checksum", "sha256=x", false, 400},
      {"not recorded", "sha256=" + sum, true, 503},
      {"recorded", "sha256=" + sum, false, 200},
      {"over the rate", "sha256=" + sum, false, 429},
  };
  // The cases share one endpoint, so the fourth request runs into the limit of two a minute and
  // gets 429.
  for (const auto& c : cases) {
    recordFails = c.recordFails;
    const HttpResponse answer = endpoint.onComplete(Endpoint::post("192.0.2.1", c.body));
    EXPECT_EQ(answer.status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(answer.body, registeredText(noon, sum) + "\nPokwitowanie: R");
    } else {
      EXPECT_EQ(answer.body.find("Pokwitowanie"), std::string::npos) << c.what;
    }
  }
  // The signer was called exactly once, for the recorded checksum at its recorded time.
  EXPECT_EQ(signedFor, std::vector<std::string>{sum + "@" + std::to_string(noon)});
}

}  // namespace
}  // namespace checksum_submit
