#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "registry/http/network_address.h"
#include "util/expected.h"

struct MHD_Connection;
struct MHD_Daemon;

namespace checksum_submit {

struct HttpRequest {
  std::string method;
  std::string path;
  std::string version;  // "HTTP/1.1"
  std::optional<std::string> contentType;
  std::optional<std::string> contentLength;
  std::string peer;                       // numeric address of the connection's other end
  std::vector<std::string> forwardedFor;  // every X-Forwarded-For value, in order
  // Every header field as it arrived, in order: the name as sent, the value trimmed.
  std::vector<std::pair<std::string, std::string>> fields;
  // Bytes of the head as received, request line and empty line included.
  std::size_t headSize = 0;
  std::string body;           // empty while only the head is known
  bool bodyTooLarge = false;  // more than the body limit arrived; `body` holds none of it
};

struct HttpResponse {
  int status = 200;
  std::string body;  // sent as UTF-8 plain text unless `headers` name a Content-Type
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpHandlers {
  // Called once the head has arrived; an answer refuses the request without its body.
  std::function<std::optional<HttpResponse>(const HttpRequest&)> onHead;
  // Called with the whole body (or once it is known to be too large). May block.
  std::function<HttpResponse(const HttpRequest&)> onComplete;
};

struct HttpLimits {
  std::size_t maxBody = 1024;
  // A connection that sends nothing for this long is closed.
  unsigned idleTimeoutSeconds = 15;
  // A request whose head has not arrived whole this long after the connection opened (or,
  // on a kept-alive connection, after the answer before it was sent) is cut off: a client
  // that trickles a byte now and then holds its slot no longer than this.
  std::chrono::seconds headTimeLimit{10};
  // Likewise for a body that has not arrived whole this long after its head.
  std::chrono::seconds bodyTimeLimit{10};
  unsigned maxConnections = 8192;
};

// An HTTP/1.1 server (libmicrohttpd) with a thread per connection, so a handler may wait
// for the disk without holding up other clients. A thread of its own cuts off the requests
// that miss their time limits.
class HttpServer {
 public:
  static Expected<std::unique_ptr<HttpServer>> start(const ListenAddress& address,
                                                     const HttpLimits& limits,
                                                     HttpHandlers handlers);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  // Closes every connection; handlers still running are waited for.
  ~HttpServer();

  // Stops taking connections, then waits at most `limit` until no request is in flight.
  void drain(std::chrono::seconds limit);

  // The port it listens on: the one asked for, or the kernel's choice when that was 0.
  std::uint16_t port() const {
    return port_;
  }

  struct Exchange;
  struct Connection;
  // For the library's callbacks only.
  void requestStarted();
  void requestFinished();
  void connectionOpened(MHD_Connection* connection, void** context);
  void connectionClosed(void** context);
  // The time by which `connection` must have sent what it is sending now; none while a
  // handler works on its request.
  void setDeadline(MHD_Connection* connection,
                   std::optional<std::chrono::steady_clock::time_point> deadline);
  const HttpHandlers& handlers() const {
    return handlers_;
  }
  const HttpLimits& limits() const {
    return limits_;
  }

 private:
  HttpServer(HttpLimits limits, HttpHandlers handlers);
  // Cuts off, until the server stops, each connection past its deadline.
  void enforceDeadlines();

  HttpLimits limits_;
  HttpHandlers handlers_;
  MHD_Daemon* daemon_ = nullptr;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t inFlight_ = 0;

  std::mutex connectionsMutex_;
  std::unordered_set<Connection*> connections_;
  std::condition_variable stopWatching_;
  bool stopping_ = false;
  std::thread watchdog_;
};

}  // namespace checksum_submit
