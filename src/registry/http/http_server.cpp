/*
 * Runs a libmicrohttpd daemon with one thread per connection and passes each request to the two
 * handlers. When a connection opens, onConnection registers a Connection record (socket and
 * deadline) in the library's socket context and in connections_. onRequest is first called with an
 * empty context when the head is in, builds the Exchange and asks onHead; it is then called once
 * per body chunk, and finally with no data, when it calls onComplete. onCompleted frees the
 * Exchange and re-arms the head deadline, while the watchdog thread shuts down any socket past its
 * deadline. requestStarted and requestFinished keep the in-flight count that drain waits on.
 */
#include "registry/http/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_source.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

// Each connection has a thread with this stack: at the default 8192 connections that is 2 GiB of
// stack address space.
constexpr std::size_t threadStackSize = 256 * 1024;
constexpr std::size_t connectionMemoryLimit = 16 * 1024;
// A rush of new connections waits in the kernel's queue rather than being refused (Linux
// caps it at net.core.somaxconn, 4096 by default).
constexpr unsigned listenBacklog = 4096;
// How often the deadlines are looked at: a request is cut off at most this late.
constexpr std::chrono::milliseconds deadlineCheckInterval{200};

using Clock = std::chrono::steady_clock;

// Absent gives nothing, so an empty header stays distinct from a missing one.
std::optional<std::string> headerValue(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

// Called by MHD_get_connection_values for each header, with the HttpRequest as `cls`; answering
// MHD_YES keeps the walk going. The name is compared without case, so any spelling of
// X-Forwarded-For is collected, each field kept separately and in order for clientAddress. A null
// value is kept in `fields` as empty but is never taken as a forwarded address.
MHD_Result collectField(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* request = static_cast<HttpRequest*>(cls);
  if (key == nullptr) {
    return MHD_YES;
  }
  request->fields.emplace_back(key, value != nullptr ? value : "");
  if (value != nullptr && equalsIgnoringCase(key, "X-Forwarded-For")) {
    request->forwardedFor.emplace_back(value);
  }
  return MHD_YES;
}

std::string peerAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  // "?" remains when the library gives no address or the family is neither IPv4 nor IPv6;
  // INET6_ADDRSTRLEN fits either text form.
  char text[INET6_ADDRSTRLEN] = "?";
  if (info != nullptr && info->client_addr != nullptr) {
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                sizeof text);
    } else if (address->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                sizeof text);
    }
  }
  return text;
}

MHD_Result queueAnswer(MHD_Connection* connection, const HttpResponse& answer) {
  // MUST_COPY makes the library keep its own copy of the body, so `answer` need not outlive this
  // call.
  MHD_Response* response = MHD_create_response_from_buffer(
      answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) {
    return MHD_NO;
  }
  bool typed = false;
  for (const auto& [name, value] : answer.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
    // The check ignores case; the UTF-8 plain-text default is added only when no handler header
    // names a type.
    typed = typed || equalsIgnoringCase(name, MHD_HTTP_HEADER_CONTENT_TYPE);
  }
  if (!typed) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
  }
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  // This drops only this function's reference; the queued response keeps its own until it is sent.
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

// What the server knows of one request while it arrives.
struct HttpServer::Exchange {
  // Lives in the request context from the first onRequest call until onCompleted deletes it.
  HttpRequest request;
  // Set once a response is queued; later calls then discard whatever data still arrives.
  bool answered = false;
};

// One open connection, as the deadline watch sees it.
struct HttpServer::Connection {
  // MHD_INVALID_SOCKET when the library gave no descriptor; the watch then never touches it.
  MHD_socket socket;
  // Nothing while a handler works on the request, so the watch skips it.
  std::optional<Clock::time_point> deadline;
};

namespace {

// Every call that receives data sets *size to 0 to tell the library the chunk was consumed.
MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char* version, const char* data, std::size_t* size, void** context) {
  auto* server = static_cast<HttpServer*>(cls);
  auto* exchange = static_cast<HttpServer::Exchange*>(*context);
  if (exchange == nullptr) {
    exchange = new HttpServer::Exchange;
    *context = exchange;
    // Paired with requestFinished in onCompleted, which runs it only for a context holding an
    // Exchange, as this one does from here on.
    server->requestStarted();
    // The deadline for the head, set when the connection opened, is replaced by the one for the
    // body.
    server->setDeadline(connection, Clock::now() + server->limits().bodyTimeLimit);
    HttpRequest& request = exchange->request;
    request.method = method;
    request.path = url;
    request.version = version;
    request.contentType = headerValue(connection, MHD_HTTP_HEADER_CONTENT_TYPE);
    request.contentLength = headerValue(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    request.peer = peerAddress(connection);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectField, &request);
    const MHD_ConnectionInfo* head =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    request.headSize = head != nullptr ? head->header_size : 0;
    // A refusal is queued before any body is read; the answered flag makes the body's chunks be
    // dropped.
    if (auto refusal = server->handlers().onHead(request)) {
      exchange->answered = true;
      return queueAnswer(connection, *refusal);
    }
    return MHD_YES;
  }
  if (exchange->answered) {
    *size = 0;
    return MHD_YES;
  }
  HttpRequest& request = exchange->request;
  if (*size > 0) {
    // A body too large (sent in chunks, so its length was not known from the head) is read
    // and dropped to its end, within the body's time limit, and then refused with 413.
    if (!request.bodyTooLarge && request.body.size() + *size <= server->limits().maxBody) {
      request.body.append(data, *size);
    } else {
      request.bodyTooLarge = true;
      request.body.clear();
    }
    *size = 0;
    return MHD_YES;
  }
  // A call with no data marks the end of the body.
  exchange->answered = true;
  // The handler may wait for the disk; that is the server's time, not the client's.
  server->setDeadline(connection, std::nullopt);
  return queueAnswer(connection, server->handlers().onComplete(request));
}

void onCompleted(void* cls, MHD_Connection* connection, void** context,
                 MHD_RequestTerminationCode) {
  auto* server = static_cast<HttpServer*>(cls);
  // A kept-alive connection's next request has its own time for its head.
  server->setDeadline(connection, Clock::now() + server->limits().headTimeLimit);
  auto* exchange = static_cast<HttpServer::Exchange*>(*context);
  // No Exchange was made for this request, so there is nothing to free or count down.
  if (exchange == nullptr) {
    return;
  }
  delete exchange;
  *context = nullptr;
  server->requestFinished();
}

// STARTED stores the Connection in the library's per-socket context, which setDeadline later reads
// back; any other code removes it.
void onConnection(void* cls, MHD_Connection* connection, void** context,
                  MHD_ConnectionNotificationCode code) {
  auto* server = static_cast<HttpServer*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    server->connectionOpened(connection, context);
  } else {
    server->connectionClosed(context);
  }
}

}  // namespace

HttpServer::HttpServer(HttpLimits limits, HttpHandlers handlers)
    : limits_(limits), handlers_(std::move(handlers)) {}

Expected<std::unique_ptr<HttpServer>> HttpServer::start(const ListenAddress& address,
                                                        const HttpLimits& limits,
                                                        HttpHandlers handlers) {
  // The address is filled into a sockaddr_storage, which is large enough for either family.
  std::unique_ptr<HttpServer> server(new HttpServer(limits, std::move(handlers)));
  sockaddr_storage storage{};
  if (address.ipv6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(address.port);
    inet_pton(AF_INET6, address.host.c_str(), &v6->sin6_addr);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(address.port);
    inet_pton(AF_INET, address.host.c_str(), &v4->sin_addr);
  }
  // MHD_USE_ITC gives the library a way to wake its threads, which MHD_quiesce_daemon in drain
  // relies on.
  const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                         MHD_USE_POLL | MHD_USE_ITC | (address.ipv6 ? MHD_USE_IPv6 : 0);
  // Cleared so that the failure message adds an errno text only when starting the daemon set one.
  errno = 0;
  server->daemon_ = MHD_start_daemon(
      flags, address.port, nullptr, nullptr, &onRequest, server.get(), MHD_OPTION_SOCK_ADDR,
      reinterpret_cast<sockaddr*>(&storage), MHD_OPTION_CONNECTION_TIMEOUT,
      limits.idleTimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT, limits.maxConnections,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, connectionMemoryLimit, MHD_OPTION_THREAD_STACK_SIZE,
      threadStackSize, MHD_OPTION_LISTEN_BACKLOG_SIZE, listenBacklog, MHD_OPTION_NOTIFY_COMPLETED,
      &onCompleted, server.get(), MHD_OPTION_NOTIFY_CONNECTION, &onConnection, server.get(),
      // Strict: a request line with blanks in its target and an HTTP/1.1 request without a
      // Host are refused by the library itself.
      MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
  if (server->daemon_ == nullptr) {
    // An IPv6 host is bracketed so its port stays readable, as in [::1]:8080.
    const std::string where = address.ipv6 ? "[" + address.host + "]" : address.host;
    return Failure{"nie można nasłuchiwać na " + where + ":" + std::to_string(address.port) +
                   (errno != 0 ? ": " + describeErrno(errno) : std::string())};
  }
  const MHD_DaemonInfo* bound = MHD_get_daemon_info(server->daemon_, MHD_DAEMON_INFO_BIND_PORT);
  // Reads back the port the kernel bound, which matters when 0 was asked for; falls back to the
  // requested one.
  server->port_ = bound != nullptr ? bound->port : address.port;
  // The raw pointer stays valid because the destructor joins this thread before the object is
  // gone.
  server->watchdog_ = std::thread([raw = server.get()] { raw->enforceDeadlines(); });
  return server;
}

HttpServer::~HttpServer() {
  if (daemon_ != nullptr) {
    MHD_stop_daemon(daemon_);
  }
  {
    std::lock_guard lock(connectionsMutex_);
    // Set under connectionsMutex_ so the watch cannot test stopping_ and then miss the notify
    // before it waits.
    stopping_ = true;
  }
  stopWatching_.notify_all();
  if (watchdog_.joinable()) {
    watchdog_.join();
  }
}

void HttpServer::connectionOpened(MHD_Connection* connection, void** context) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  // The record starts with the head's time limit from the moment the connection opens.
  auto* opened = new Connection{info != nullptr ? info->connect_fd : MHD_INVALID_SOCKET,
                                Clock::now() + limits_.headTimeLimit};
  *context = opened;
  std::lock_guard lock(connectionsMutex_);
  connections_.insert(opened);
}

void HttpServer::connectionClosed(void** context) {
  auto* closed = static_cast<Connection*>(*context);
  if (closed == nullptr) {
    return;
  }
  {
    // The library closes the socket only after this, so the watch never shuts down a
    // descriptor that was reused for another connection.
    std::lock_guard lock(connectionsMutex_);
    connections_.erase(closed);
  }
  delete closed;
  *context = nullptr;
}

// The Connection is found through the socket context stored by connectionOpened; without one this
// does nothing. The lock is needed because the watchdog reads `deadline` at the same time.
void HttpServer::setDeadline(MHD_Connection* connection,
                             std::optional<Clock::time_point> deadline) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  if (info == nullptr || info->socket_context == nullptr) {
    return;
  }
  std::lock_guard lock(connectionsMutex_);
  static_cast<Connection*>(info->socket_context)->deadline = deadline;
}

void HttpServer::enforceDeadlines() {
  // The lock is held during each scan and released by wait_for between scans, so opening, closing
  // and setDeadline wait at most one scan.
  std::unique_lock lock(connectionsMutex_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    for (Connection* connection : connections_) {
      if (connection->deadline && *connection->deadline <= now &&
          connection->socket != MHD_INVALID_SOCKET) {
        // The connection's own thread then reads the end of the stream and closes it.
        ::shutdown(connection->socket, SHUT_RDWR);
        // Reset so that later scans do not shut the same socket again.
        connection->deadline.reset();
      }
    }
    // The predicate covers both spurious wakeups and a stop notified before this wait began.
    stopWatching_.wait_for(lock, deadlineCheckInterval, [this] { return stopping_; });
  }
}

void HttpServer::requestStarted() {
  std::lock_guard lock(mutex_);
  ++inFlight_;
}

void HttpServer::requestFinished() {
  std::lock_guard lock(mutex_);
  // Waiters are woken only at zero, the one state drain waits for.
  if (--inFlight_ == 0) {
    idle_.notify_all();
  }
}

void HttpServer::drain(std::chrono::seconds limit) {
  // Quiescing hands the listening socket to the caller, who must close it; open connections go on
  // being served.
  const MHD_socket listener = MHD_quiesce_daemon(daemon_);
  if (listener != MHD_INVALID_SOCKET) {
    ::close(listener);
  }
  std::unique_lock lock(mutex_);
  // Returns after `limit` even if requests are still in flight, without saying which case
  // happened.
  idle_.wait_for(lock, limit, [this] { return inFlight_ == 0; });
}

}  // namespace checksum_submit
