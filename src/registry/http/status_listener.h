#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/http/http_server.h"
#include "registry/http/network_address.h"
#include "registry/http/request.h"
#include "registry/store/store.h"
#include "util/expected.h"

namespace checksum_submit {

// "PORT" alone, meaning 127.0.0.1:PORT, or a numeric "HOST:PORT" as --listen takes it.
Expected<ListenAddress> parseStatusListenAddress(std::string_view text);

// What the status listener does with a request.
enum class StatusRoute { page, figures, notFound, notAllowed };

// The answer to `method` on `path`: GET (or HEAD) of "/" is the page, of "/status.json" the
// figures; another path is not found, another method not allowed.
StatusRoute statusRoute(std::string_view method, std::string_view path);

// True when the request's one Host field, blanks around it aside, names this listener by an
// IP address (any: the machine's own, on every interface when it listens on all of them, or
// a tunnel's other end, since no rebound DNS name reads as an address), localhost, or one
// of the `names` the organiser declared (any port, as a tunnel may forward another). Any other name
// is a page that reached the listener through a name that is not its own, as a rebound DNS name
// would; no Host at all, or two, are refused as well.
bool statusHostAllowed(const HeaderFields& fields, const std::vector<std::string>& names);

// The jury's status page and its figures, on a listener of their own beside the server's.
// They are read through a connection of their own, opened for reading, so they never hold
// up the writer; and at most about once a second, however many pages are open.
class StatusListener {
 public:
  // Opens the existing database at `database` for reading and listens on `address`,
  // answering requests addressed to it or to one of `names`; the figures count the
  // registrations in time and late by `deadline`, when given.
  static Expected<std::unique_ptr<StatusListener>> start(const std::string& database,
                                                         const ListenAddress& address,
                                                         std::optional<std::int64_t> deadline,
                                                         std::vector<std::string> names);
  StatusListener(const StatusListener&) = delete;
  StatusListener& operator=(const StatusListener&) = delete;
  ~StatusListener();

  // The port it listens on: the kernel's choice when the address asked for 0.
  std::uint16_t port() const;

 private:
  StatusListener(std::unique_ptr<Store> store, std::optional<std::int64_t> deadline,
                 std::vector<std::string> names);
  // The refusal of a request from its head alone, if any.
  std::optional<HttpResponse> refusal(const HttpRequest& request);
  HttpResponse answer(const HttpRequest& request);
  // The figures as JSON, read again when the last reading is older than a second (or
  // longer, after a reading that took long).
  Expected<std::string> figures();

  std::unique_ptr<Store> store_;
  const std::optional<std::int64_t> deadline_;
  const std::vector<std::string> names_;
  const std::string pagePolicy_;
  std::mutex mutex_;  // guards the store and the reading below
  Expected<std::string> lastReading_;
  std::chrono::steady_clock::time_point nextReadingAt_;  // the first reading: at once
  // Declared last, so it stops, and no handler runs, before the rest goes.
  std::unique_ptr<HttpServer> http_;
};

}  // namespace checksum_submit
