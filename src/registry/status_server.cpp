#include "registry/status_server.h"

#include <algorithm>

#include "common/output.h"
#include "registry/stats.h"
#include "registry/stats_json.h"
#include "registry/status_page.h"
#include "util/clock.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

// Per-minute counts the page draws: the last hour.
constexpr std::size_t pageMinutes = 60;
// Registrations the page lists.
constexpr std::size_t pageLatest = 20;
// A reading of the figures serves every page that asks within a second of it, or within
// `readingCostFactor` times the time it took: on a database so large that a reading takes
// long, the pages' readings never take more than a twentieth of a processor from the writer.
constexpr std::chrono::seconds readingLifetime{1};
constexpr int readingCostFactor = 20;
// A few jury screens, not the contestants: small limits and short time limits.
constexpr unsigned statusConnections = 32;
constexpr unsigned statusIdleSeconds = 10;
constexpr std::chrono::seconds statusRequestTime{5};

HttpResponse withHeaders(HttpResponse response) {
  // Every answer is the state of a moment, never to be shown again from a cache.
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace

Expected<ListenAddress> parseStatusListenAddress(std::string_view text) {
  if (!text.empty() && std::all_of(text.begin(), text.end(), isAsciiDigit)) {
    return parseListenAddress("127.0.0.1:" + std::string(text));
  }
  return parseListenAddress(text);
}

StatusRoute statusRoute(std::string_view method, std::string_view path) {
  if (path != "/" && path != "/status.json") {
    return StatusRoute::notFound;
  }
  if (method != "GET" && method != "HEAD") {
    return StatusRoute::notAllowed;
  }
  return path == "/" ? StatusRoute::page : StatusRoute::figures;
}

StatusServer::StatusServer(std::unique_ptr<Store> store, std::optional<std::int64_t> deadline)
    : store_(std::move(store)),
      deadline_(deadline),
      pagePolicy_(statusPagePolicy()),
      lastReading_(Failure{"jeszcze nie odczytano"}) {}

StatusServer::~StatusServer() = default;

Expected<std::unique_ptr<StatusServer>> StatusServer::start(const std::string& database,
                                                            const ListenAddress& address,
                                                            std::optional<std::int64_t> deadline) {
  auto store = Store::open(database, StoreUse::reading);
  if (!store.ok()) {
    return store.failure();
  }
  std::unique_ptr<StatusServer> server(new StatusServer(std::move(store.value()), deadline));
  HttpHandlers handlers;
  // A refusal goes from the head, and the connection closes. The page and the figures wait
  // for the (empty) body, so that the connection stays open for the page's next fetch.
  handlers.onHead = [raw = server.get()](const HttpRequest& request) {
    const StatusRoute route = statusRoute(request.method, request.path);
    return route == StatusRoute::page || route == StatusRoute::figures
               ? std::nullopt
               : std::optional<HttpResponse>(raw->answer(request));
  };
  handlers.onComplete = [raw = server.get()](const HttpRequest& request) {
    return raw->answer(request);
  };
  HttpLimits limits;
  limits.maxConnections = statusConnections;
  limits.idleTimeoutSeconds = statusIdleSeconds;
  limits.headTimeLimit = statusRequestTime;
  limits.bodyTimeLimit = statusRequestTime;
  auto http = HttpServer::start(address, limits, std::move(handlers));
  if (!http.ok()) {
    return http.failure();
  }
  server->http_ = std::move(http.value());
  return server;
}

std::uint16_t StatusServer::port() const {
  return http_->port();
}

Expected<std::string> StatusServer::figures() {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (now >= nextReadingAt_) {
    auto stats = readStats(*store_, unixNow(), pageMinutes, pageLatest, deadline_);
    const auto took = std::chrono::steady_clock::now() - now;
    nextReadingAt_ = now + std::max<std::chrono::steady_clock::duration>(readingLifetime,
                                                                         readingCostFactor * took);
    if (stats.ok()) {
      lastReading_ = statusJson(stats.value());
    } else {
      lastReading_ = stats.failure();
      writeErr("checksum-registry: strona stanu: " + stats.error() + "\n");
    }
  }
  return lastReading_;
}

HttpResponse StatusServer::answer(const HttpRequest& request) {
  switch (statusRoute(request.method, request.path)) {
    case StatusRoute::page: {
      return withHeaders({200,
                          std::string(statusPageHtml()),
                          {{"Content-Type", "text/html; charset=utf-8"},
                           {"Content-Security-Policy", pagePolicy_},
                           {"Referrer-Policy", "no-referrer"}}});
    }
    case StatusRoute::figures: {
      auto json = figures();
      if (!json.ok()) {
        return withHeaders({503, "Nie można odczytać bazy: " + json.error() + "\n", {}});
      }
      return withHeaders({200, std::move(json.value()), {{"Content-Type", "application/json"}}});
    }
    case StatusRoute::notAllowed:
      return withHeaders({405, "Dozwolone tylko GET\n", {{"Allow", "GET, HEAD"}}});
    case StatusRoute::notFound:
      break;
  }
  return withHeaders({404, "Nie ma takiej strony: jest / i /status.json\n", {}});
}

}  // namespace checksum_submit
