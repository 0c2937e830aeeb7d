#include "registry/http/status_listener.h"

#include <algorithm>

#include "common/output.h"
#include "registry/formats/figures_json.h"
#include "registry/http/status_page.h"
#include "registry/store/figures.h"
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

// The host part of a Host field's value: the name or address without its port, the
// brackets of an IPv6 address dropped; nothing when the value has no such form.
std::optional<std::string_view> hostOf(std::string_view value) {
  std::string_view port;
  std::string_view host;
  if (value.starts_with('[')) {
    const std::size_t close = value.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    host = value.substr(1, close - 1);
    const std::string_view rest = value.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) {
      return std::nullopt;
    }
    port = rest.empty() ? rest : rest.substr(1);
  } else {
    const std::size_t colon = value.find(':');
    host = value.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    if (colon != std::string_view::npos && port.empty()) {
      return std::nullopt;
    }
  }
  if (host.empty() || !std::all_of(port.begin(), port.end(), isAsciiDigit)) {
    return std::nullopt;
  }
  return host;
}

// Names are compared without regard to case, addresses by what they address.
bool sameHost(std::string_view a, std::string_view b) {
  const auto addressA = canonicalIp(a);
  const auto addressB = canonicalIp(b);
  if (addressA || addressB) {
    return addressA == addressB;
  }
  return equalsIgnoringCase(a, b);
}

}  // namespace

bool statusHostAllowed(const HeaderFields& fields, const std::vector<std::string>& names) {
  std::optional<std::string_view> value;
  for (const auto& [name, fieldValue] : fields) {
    if (equalsIgnoringCase(name, "Host")) {
      if (value) {
        return false;
      }
      value = fieldValue;
    }
  }
  const auto host = value ? hostOf(trimBlanks(*value)) : std::nullopt;
  if (!host) {
    return false;
  }
  // An address is what a page opened by address sends, never a name that a rebinding
  // attacker controls: the machine's own, a tunnel's other end.
  return canonicalIp(*host) || sameHost(*host, "localhost") ||
         std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return sameHost(*host, name); });
}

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

StatusListener::StatusListener(std::unique_ptr<Store> store, std::optional<std::int64_t> deadline,
                               std::vector<std::string> names)
    : store_(std::move(store)),
      deadline_(deadline),
      names_(std::move(names)),
      pagePolicy_(statusPagePolicy()),
      lastReading_(Failure{"jeszcze nie odczytano"}) {}

StatusListener::~StatusListener() = default;

Expected<std::unique_ptr<StatusListener>> StatusListener::start(
    const std::string& database, const ListenAddress& address, std::optional<std::int64_t> deadline,
    std::vector<std::string> names) {
  auto store = Store::open(database, StoreUse::reading);
  if (!store.ok()) {
    return store.failure();
  }
  std::unique_ptr<StatusListener> server(
      new StatusListener(std::move(store.value()), deadline, std::move(names)));
  HttpHandlers handlers;
  // A refusal goes from the head, and the connection closes. The page and the figures wait
  // for the (empty) body, so that the connection stays open for the page's next fetch.
  handlers.onHead = [raw = server.get()](const HttpRequest& request) {
    return raw->refusal(request);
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

std::uint16_t StatusListener::port() const {
  return http_->port();
}

Expected<std::string> StatusListener::figures() {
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

std::optional<HttpResponse> StatusListener::refusal(const HttpRequest& request) {
  if (ambiguousFraming(request.version, request.fields)) {
    return withHeaders({400, "Niejednoznaczna długość zapytania\n", {}});
  }
  if (!statusHostAllowed(request.fields, names_)) {
    // A page that reached the listener under another name, as through DNS rebinding,
    // must read nothing.
    return withHeaders(
        {421,
         "Ta strona odpowiada tylko pod własnym adresem, localhost i nazwami z --status-host\n",
         {}});
  }
  const StatusRoute route = statusRoute(request.method, request.path);
  if (route == StatusRoute::page || route == StatusRoute::figures) {
    return std::nullopt;
  }
  // A path or method refused needs nothing from the body.
  return answer(request);
}

HttpResponse StatusListener::answer(const HttpRequest& request) {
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
