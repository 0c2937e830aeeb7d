#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

struct pg_conn;
struct pg_result;

namespace checksum_submit {

using PgClock = std::chrono::steady_clock;

// The connection string given to libpq: `uri` with bounds on connecting and on a peer that
// vanished (connect_timeout, TCP keepalives, tcp_user_timeout) and UTF-8 added, and for a
// connection that `writes` the first host of a multi-host URI that takes writes
// (target_session_attrs=read-write), each unless the URI sets it.
std::string boundedConnectionUri(std::string_view uri, bool writes);

// Whether a notice of `severity` (PG_DIAG_SEVERITY_NONLOCALIZED) leaves a commit unconfirmed:
// a warning, such as the cancelled wait for the synchronous standby after the commit was
// already made locally, or one of no known kind.
bool noticeUnconfirms(std::string_view severity);

// `items` as a PostgreSQL array literal of texts, for one bound parameter.
std::string textArray(const std::vector<std::string>& items);

// libpq's message on one line, safe to show: its line feeds and tabs become single spaces.
std::string oneLine(std::string_view message);

struct PgResultClearer {
  void operator()(pg_result* result) const;
};
using PgResult = std::unique_ptr<pg_result, PgResultClearer>;

// The rows of a result, as libpq gives them: text.
class PgRows {
 public:
  explicit PgRows(PgResult result) : result_(std::move(result)) {}
  int count() const;
  bool isNull(int row, int column) const;
  std::string text(int row, int column) const;
  std::int64_t integer(int row, int column) const;
  // Rows an INSERT or UPDATE changed.
  std::int64_t changed() const;

 private:
  PgResult result_;
};

// When a round trip gives up: at `cancelAt` the server is asked to cancel the statement
// (a commit waiting for a standby then ends with a warning), at `giveUpAt` the connection
// is closed and the round trip fails.
struct PgLimit {
  PgClock::time_point cancelAt;
  PgClock::time_point giveUpAt;

  // Gives up after `wait` without asking for a cancel first.
  static PgLimit after(std::chrono::milliseconds wait);
};

// One connection to PostgreSQL, used through libpq's asynchronous calls so that no round trip
// waits past its limit. Statements run with text parameters; warnings the server sends are
// kept for the caller. Use from one thread at a time.
class PgConnection {
 public:
  // Connects to `conninfo`, trying each host of a multi-host URI in turn, each for at most
  // its connect_timeout (libpq's own bound, which only its blocking connect keeps).
  static Expected<PgConnection> connect(const std::string& conninfo);

  PgConnection(PgConnection&& other) noexcept;
  PgConnection& operator=(PgConnection&& other) noexcept;
  ~PgConnection();

  // Runs `sql`, a constant of this program without parameters, possibly several statements;
  // the rows of the last.
  Expected<PgRows> execute(const std::string& sql, PgLimit limit);
  // Prepares `sql` as `name` for this connection's life.
  Expected<void> prepare(const char* name, const std::string& sql, PgLimit limit);
  // Runs the statement prepared as `name`.
  Expected<PgRows> run(const char* name, const std::vector<std::string>& parameters, PgLimit limit);
  // Runs the statement prepared as `name` and gives `visit` its rows one at a time, each
  // arriving within `idle` of the one before; returns how many.
  Expected<std::size_t> stream(const char* name, const std::vector<std::string>& parameters,
                               std::chrono::milliseconds idle,
                               const std::function<void(const PgRows&)>& visit);

  // The warnings received since the last call (their messages), and forgets them.
  std::vector<std::string> takeWarnings();
  // False once a round trip lost the connection or gave up on it.
  bool usable() const;

 private:
  struct State;
  explicit PgConnection(std::unique_ptr<State> state);
  // Sends a statement by `sending` (libpq's PQsend... call, 0 when it failed) on a usable
  // connection.
  Expected<void> send(const std::function<int(pg_conn*)>& sending);
  // Sends the prepared statement `name` with `parameters`.
  Expected<void> sendPrepared(const char* name, const std::vector<std::string>& parameters);
  // Waits for the results of what was sent: the last one's rows, or single rows given to
  // `visit`, each within `idle` of the one before.
  Expected<PgRows> finish(PgLimit limit, const std::function<void(const PgRows&)>& visit,
                          std::chrono::milliseconds idle, std::size_t& rows);

  std::unique_ptr<State> state_;
};

}  // namespace checksum_submit
