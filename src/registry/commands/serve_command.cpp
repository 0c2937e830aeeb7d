#include "registry/commands/serve_command.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "common/output.h"
#include "common/protocol.h"
#include "registry/formats/iso_time.h"
#include "registry/http/answers.h"
#include "registry/http/http_server.h"
#include "registry/http/rate_limiter.h"
#include "registry/http/request.h"
#include "registry/http/status_listener.h"
#include "registry/store/registration_writer.h"
#include "registry/store/store.h"
#include "util/clock.h"

namespace checksum_submit {

namespace {

// How long a stopping server waits for the requests it has begun.
constexpr std::chrono::seconds drainLimit{10};
// Connections served at once: far more than the documented nginx front ever opens (its
// requests in flight are capped at 4096, and each worker keeps at most 64 idle ones), so
// a rush is never refused here.
constexpr unsigned maxConnections = 8192;
// Descriptors besides the connections: the database and its journal files, the listener,
// the standard streams, the library's own.
constexpr rlim_t otherDescriptors = 64;

HttpResponse refusal(int status) {
  HttpResponse response{status, refusalText(status), {}};
  if (status == 405) {
    response.headers.emplace_back("Allow", "POST");
  }
  return response;
}

std::int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// Raises the soft limit of open files to what `wanted` connections need (a service manager
// starts the server with 1024); returns how many connections it allows.
unsigned connectionsAllowed(unsigned wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return wanted;
  }
  const rlim_t needed = wanted + otherDescriptors;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      ::getrlimit(RLIMIT_NOFILE, &limit);
    }
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) {
    return wanted;
  }
  return static_cast<unsigned>(std::max<rlim_t>(limit.rlim_cur, 2 * otherDescriptors) -
                               otherDescriptors);
}

std::string listenText(const ListenAddress& address) {
  return (address.ipv6 ? "[" + address.host + "]" : address.host) + ":" +
         std::to_string(address.port);
}

}  // namespace

int runServe(const ServeSettings& settings) {
  // Every thread started from here on inherits the mask, so the signals reach only the
  // sigwait below and never interrupt a commit.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto store = Store::open(settings.database, StoreUse::serving);
  if (!store.ok()) {
    writeErr("checksum-registry: " + store.error() + "\n");
    return 1;
  }
  RegistrationWriter writer(*store.value());
  RateLimiter limiter(settings.ratePerMinute);
  std::mutex limiterMutex;

  auto answer = [](const std::string& client, HttpResponse response, std::string_view checksum) {
    writeErr(requestLogLine(unixNow(), client, response.status, checksum));
    return response;
  };

  HttpHandlers handlers;
  handlers.onHead = [&](const HttpRequest& request) -> std::optional<HttpResponse> {
    if (ambiguousFraming(request.version, request.fields)) {
      // Refused before any of the body is read: a request hidden in it is never taken.
      return answer(clientAddress(request.peer, request.forwardedFor, settings.trustedProxies),
                    {400, ambiguousFramingText(), {}}, "");
    }
    const auto status = refusalFromHead(
        {request.method, request.path, view(request.contentType), view(request.contentLength)});
    if (!status) {
      return std::nullopt;
    }
    return answer(clientAddress(request.peer, request.forwardedFor, settings.trustedProxies),
                  refusal(*status), "");
  };
  handlers.onComplete = [&](const HttpRequest& request) {
    const std::string client =
        clientAddress(request.peer, request.forwardedFor, settings.trustedProxies);
    if (request.bodyTooLarge) {
      return answer(client, refusal(413), "");
    }
    const auto checksum = checksumFromForm(request.body);
    if (!checksum) {
      return answer(client, refusal(400), "");
    }
    {
      std::lock_guard lock(limiterMutex);
      const std::int64_t now = monotonicMs();
      if (!limiter.allow(rateLimitKey(client), now)) {
        HttpResponse refused = refusal(429);
        // Whole seconds, at least one: when the next registration is earned back.
        const std::int64_t wait =
            std::max<std::int64_t>(1, (limiter.waitMs(rateLimitKey(client), now) + 999) / 1000);
        refused.headers.emplace_back("Retry-After", std::to_string(wait));
        return answer(client, std::move(refused), *checksum);
      }
    }
    const std::int64_t receivedAt = unixNow();
    const auto saved = writer.record({*checksum, receivedAt, client});
    if (!saved.ok()) {
      writeErr("checksum-registry: " + saved.error() + "\n");
      return answer(client, refusal(503), *checksum);
    }
    return answer(client, HttpResponse{200, registeredText(receivedAt, *checksum), {}}, *checksum);
  };

  // After the server's store, which created or migrated the database, and before the first
  // registration is taken, so that a status address that can't be had stops the start.
  std::unique_ptr<StatusListener> status;
  if (settings.statusListen) {
    auto started = StatusListener::start(settings.database, *settings.statusListen,
                                         settings.deadline, settings.statusNames);
    if (!started.ok()) {
      writeErr("checksum-registry: strona stanu: " + started.error() + "\n");
      return 1;
    }
    status = std::move(started.value());
  }

  HttpLimits limits;
  limits.maxBody = maxBodySize;
  limits.maxConnections = connectionsAllowed(maxConnections);
  if (limits.maxConnections < maxConnections) {
    writeErr("checksum-registry: limit otwartych plików pozwala tylko na " +
             std::to_string(limits.maxConnections) + " połączeń naraz (zamiast " +
             std::to_string(maxConnections) + "); podnieś go, np. LimitNOFILE=" +
             std::to_string(maxConnections + otherDescriptors) + "\n");
  }
  auto server = HttpServer::start(settings.listen, limits, std::move(handlers));
  if (!server.ok()) {
    writeErr("checksum-registry: " + server.error() + "\n");
    return 1;
  }
  // For port 0 the kernel picked one: the log tells whoever started the server which.
  ListenAddress bound = settings.listen;
  bound.port = server.value()->port();
  writeErr("checksum-registry: nasłuchuję na " + listenText(bound) + ", baza " + settings.database +
           "\n");
  if (status) {
    ListenAddress statusBound = *settings.statusListen;
    statusBound.port = status->port();
    writeErr("checksum-registry: strona stanu dla jury na " + listenText(statusBound) +
             (settings.deadline ? ", termin " + formatUtcTime(*settings.deadline) : "") + "\n");
  }

  int received = 0;
  sigwait(&stopSignals, &received);
  writeErr("checksum-registry: kończę pracę\n");
  status.reset();
  server.value()->drain(drainLimit);
  // Connections close first, then the writer commits what is left, then the database.
  server.value().reset();
  return 0;
}

}  // namespace checksum_submit
