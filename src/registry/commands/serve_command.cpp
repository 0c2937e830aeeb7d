#include "registry/commands/serve_command.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/file_source.h"
#include "common/output.h"
#include "registry/commands/stop_signals.h"
#include "registry/formats/iso_time.h"
#include "registry/formats/receipt.h"
#include "registry/http/http_server.h"
#include "registry/http/registration_endpoint.h"
#include "registry/http/request.h"
#include "registry/http/status_listener.h"
#include "registry/store/database_name.h"
#include "registry/store/registration_writer.h"
#include "registry/store/signing_key.h"
#include "registry/store/store.h"
#include "util/clock.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

// How long a registration may wait for the writer on PostgreSQL before it fails untried.
constexpr std::chrono::milliseconds queueLimit{2500};
// How long a stopping server waits for the requests it has begun.
constexpr std::chrono::seconds drainLimit{10};
// Connections served at once: far more than the documented nginx front ever opens (its
// requests in flight are capped at 4096, and each worker keeps at most 64 idle ones), so
// a rush is never refused here.
constexpr unsigned maxConnections = 8192;
// Descriptors besides the connections: the database and its journal files, the listener,
// the standard streams, the library's own.
constexpr rlim_t otherDescriptors = 64;

std::int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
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

// The registration listener's limits, with as many connections as the limit of open files
// allows; logs when that is fewer than wanted.
HttpLimits serverLimits() {
  HttpLimits limits;
  limits.maxBody = maxBodySize;
  limits.maxConnections = connectionsAllowed(maxConnections);
  if (limits.maxConnections < maxConnections) {
    writeErr("checksum-registry: limit otwartych plików pozwala tylko na " +
             std::to_string(limits.maxConnections) + " połączeń naraz (zamiast " +
             std::to_string(maxConnections) + "); podnieś go, np. LimitNOFILE=" +
             std::to_string(maxConnections + otherDescriptors) + "\n");
  }
  return limits;
}

// Logs where the server listens, on `port`, and the status page, on `statusPort`: for
// port 0 the kernel picked one, and the log tells whoever started the server which.
void logStart(const ServeSettings& settings, std::uint16_t port,
              std::optional<std::uint16_t> statusPort) {
  ListenAddress bound = settings.listen;
  bound.port = port;
  writeErr("checksum-registry: nasłuchuję na " + listenText(bound) + ", baza " +
           shownDatabase(settings.database) + "\n");
  if (statusPort) {
    ListenAddress statusBound = *settings.statusListen;
    statusBound.port = *statusPort;
    writeErr("checksum-registry: strona stanu dla jury na " + listenText(statusBound) +
             (settings.deadline ? ", termin " + formatUtcTime(*settings.deadline) : "") + "\n");
  }
}

// The receipt signing key at `path`: nothing for none (no path, or the unit's stand-in
// credential, an empty line, when no key was put in place, which the log says), or why it can't be
// used. The log shows its fingerprint, never the key.
Expected<std::optional<SigningKey>> receiptKeyOf(const std::string& path) {
  if (path.empty()) {
    return std::optional<SigningKey>();
  }
  const auto contents = readFile(path, 0);
  if (contents.ok() && trimBlanks(contents.value().bytes).empty()) {
    writeErr("checksum-registry: bez pokwitowań: plik klucza " + path + " jest pusty\n");
    return std::optional<SigningKey>();
  }
  auto key = SigningKey::read(path);
  if (!key.ok()) {
    return Failure{"--receipt-key: " + key.error()};
  }
  writeErr("checksum-registry: pokwitowania podpisuje klucz " +
           publicKeyFingerprint(key.value().publicKey()) + "\n");
  return std::optional<SigningKey>(key.value());
}

}  // namespace

int runServe(const ServeSettings& settings) {
  // The signals that stop the server reach only the sigwait below; a peer gone while its
  // answer is written is the write's error, not a signal.
  const sigset_t stopSignals = blockStopSignals();
  signal(SIGPIPE, SIG_IGN);

  const auto receiptKey = receiptKeyOf(settings.receiptKey);
  if (!receiptKey.ok()) {
    writeErr("checksum-registry: " + receiptKey.error() + "\n");
    return 1;
  }
  StoreOptions storeOptions;
  storeOptions.allowSingleDatabase = settings.allowSingleDatabase;
  auto store = Store::open(settings.database, StoreUse::serving, storeOptions);
  if (!store.ok()) {
    writeErr("checksum-registry: " + store.error() + "\n");
    return 1;
  }
  // On PostgreSQL a batch may take up to 5.5 s to fail (a commit the standby does not
  // confirm): with 2.5 s in the queue before it, no answer comes later than 8 s.
  RegistrationWriter writer(*store.value(),
                            isPostgresUri(settings.database)
                                ? std::optional<std::chrono::milliseconds>(queueLimit)
                                : std::nullopt);
  EndpointServices services{
      [&writer](HttpsRegistration registration) { return writer.record(std::move(registration)); },
      unixNow, monotonicMs, writeErr};
  if (receiptKey.value()) {
    services.receipt = [&key = *receiptKey.value()](std::string_view checksum,
                                                    std::int64_t receivedAt) {
      return receiptLine(key, checksum, receivedAt);
    };
  }
  RegistrationEndpoint endpoint(settings.trustedProxies, settings.ratePerMinute,
                                std::move(services));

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

  auto server = HttpServer::start(settings.listen, serverLimits(), endpoint.handlers());
  if (!server.ok()) {
    writeErr("checksum-registry: " + server.error() + "\n");
    return 1;
  }
  logStart(settings, server.value()->port(),
           status ? std::optional<std::uint16_t>(status->port()) : std::nullopt);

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
