#include "submission/online_submission.h"

#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>
#include <variant>

#include "common/output.h"
#include "common/protocol.h"
#include "console/terminal.h"
#include "settings.h"
#include "submission/https_client.h"
#include "submission/proxy.h"
#include "submission/redirect.h"
#include "util/expected.h"
#include "util/quote.h"
#include "util/text.h"
#include "util/url.h"

namespace checksum_submit {

namespace {

constexpr std::string_view formContentType = "application/x-www-form-urlencoded";
constexpr std::string_view awaitingHeadersNote =
    " (Client.Timeout exceeded while awaiting headers)";
constexpr std::string_view outOfMemoryText = "cannot allocate memory";

struct FinalAnswer {
  int status;
  std::string body;
};

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

ProxyEnvironment readProxyEnvironment() {
  return {environmentValue("HTTPS_PROXY"),   environmentValue("https_proxy"),
          environmentValue("HTTP_PROXY"),    environmentValue("http_proxy"),
          environmentValue("NO_PROXY"),      environmentValue("no_proxy"),
          environmentValue("REQUEST_METHOD")};
}

// The client refuses what it can't send before anything leaves the machine.
Expected<void> checkSendable(const Url& url) {
  if (url.scheme != "http" && url.scheme != "https") {
    return Failure{"unsupported protocol scheme " + quoteText(url.scheme)};
  }
  if (url.host.empty()) {
    return Failure{"no Host in request URL"};
  }
  return {};
}

using Outcome = std::variant<FinalAnswer, RequestFailure>;

// Sends the body to `first` and follows redirects to the final answer, or tells why none
// came.
Outcome exchange(const Url& first, const std::string& body) {
  const ProxyEnvironment environment = readProxyEnvironment();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(HTTPtimeout);
  Url url = first;
  RequestKind kind{"POST", true};
  std::optional<std::string> referer;
  // The Location value that named `url`, for a redirect.
  std::optional<std::string> location;

  Expected<HttpsSession> session = openHttpsSession();
  if (!session.ok()) {
    return RequestFailure{formatUrl(url), session.error()};
  }
  for (int sent = 1;; ++sent) {
    const std::string address = formatUrl(url);
    if (const Expected<void> sendable = checkSendable(url); !sendable.ok()) {
      // Resolved and written out again, an address without a host can read as one with a
      // host ("https:/.//x" as "https://x"): the server's own text says what it named.
      return RequestFailure{location.value_or(address), sendable.error()};
    }
    try {
      const Expected<std::string> proxy = chooseProxy(environment, url);
      if (!proxy.ok()) {
        return RequestFailure{address, proxy.error()};
      }
      const HttpsRequest request{formatRequestUrl(url),
                                 hostField(url),
                                 kind.method == "POST",
                                 kind.withBody ? body : std::string(),
                                 "checksum-submit/" + std::string(version),
                                 std::string(formContentType),
                                 referer,
                                 proxy.value()};
      HttpsAnswer answer = sendHttpsRequest(*session.value(), request, deadline);
      if (!answer.headersComplete) {
        const std::string note = answer.timedOut ? std::string(awaitingHeadersNote) : "";
        return RequestFailure{address, answer.error + note, true};
      }

      const RedirectDecision decision =
          decideRedirect(answer.status, answer.location.has_value(), kind);
      if (decision.action == RedirectAction::final) {
        return FinalAnswer{answer.status, std::move(answer.body)};
      }
      if (decision.action == RedirectAction::missingLocation) {
        return RequestFailure{address,
                              std::to_string(answer.status) + " response missing Location header"};
      }
      // The time ran out while the redirect's body was read: no later request was sent,
      // and the final answer's header fields never came.
      if (answer.timedOut) {
        return RequestFailure{address, answer.error + std::string(awaitingHeadersNote), true};
      }
      const Expected<Url> next = resolveLocation(url, *answer.location);
      if (!next.ok()) {
        return RequestFailure{address, next.error()};
      }
      if (sent >= maxRequests) {
        return RequestFailure{*answer.location,
                              "stopped after " + std::to_string(maxRequests) + " redirects"};
      }
      referer = refererFor(url, next.value());
      url = next.value();
      kind = decision.next;
      location = std::move(answer.location);
    } catch (const std::bad_alloc&) {
      return RequestFailure{address, std::string(outOfMemoryText)};
    }
  }
}

}  // namespace

std::string requestErrorText(std::string_view address, std::string_view cause) {
  return "Post " + quoteText(maskPassword(address)) + ": " + std::string(cause);
}

std::string errorMessage(const RequestFailure& failure, std::optional<std::size_t> columns) {
  std::string message = "Wystąpił błąd: ";
  if (!columns) {
    message += requestErrorText(failure.address, failure.cause);
  } else if (!failure.fromNetworkPath) {
    message +=
        terminalSafeText(requestErrorText(failure.address, failure.cause), LineFeeds::escaped);
  } else {
    // Before the cause, only the program's words and the address it sent to, whose width
    // is known: the cause gets the rest of the row they end on, and no row of its own.
    message += terminalSafeText(requestErrorText(failure.address, ""), LineFeeds::escaped);
    const std::size_t used = terminalCells(message) % *columns;
    message += terminalSafeRowText(failure.cause, *columns - used);
  }
  message += '\n';
  return message;
}

std::string answerMessage(int status, std::string body) {
  const std::string_view verdict =
      status == 200 ? "OK! Odpowiedź serwera: " : "Błąd! Odpowiedź serwera: ";
  body.insert(0, verdict);
  body += '\n';
  return body;
}

void sendChecksumOverInternet(const std::string& checksum) {
  const std::string body = checksumFormBody(checksum);
  const Expected<Url> url = parseUrl(checksumURL);
  if (!url.ok()) {
    writeOut("Nie można utworzyć zapytania do serwera\n");
    return;
  }
  Outcome outcome = exchange(url.value(), body);
  const bool terminal = standardOutputIsTerminal();
  if (const auto* failure = std::get_if<RequestFailure>(&outcome)) {
    const std::optional<std::size_t> columns =
        terminal ? std::optional(standardOutputColumns()) : std::nullopt;
    writeOut(errorMessage(*failure, columns));
    return;
  }
  FinalAnswer& answer = std::get<FinalAnswer>(outcome);
  // On a terminal the server's bytes are shown, not obeyed: a body could otherwise erase
  // "Błąd!" and draw a success in its place. Anywhere else they pass byte for byte. The
  // server passed TLS verification for the organisers' host, so what it says is its own
  // verdict, laid out as it likes: blank runs and emoji stay.
  if (terminal) {
    answer.body = terminalSafeVerifiedText(answer.body);
  }
  writeOut(answerMessage(answer.status, std::move(answer.body)));
}

}  // namespace checksum_submit
