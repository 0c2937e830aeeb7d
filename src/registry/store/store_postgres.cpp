/*
 * Talks to PostgreSQL through libpq's non-blocking calls, so that each round trip is held to a
 * PgLimit. Every statement method sends through send, which first checks the connection is usable.
 * It then waits in finish, which flushes the request, polls the socket and drains every result. At
 * cancelAt, finish asks the server to cancel; at giveUpAt, it closes the connection. Notices reach
 * a receiver that files warnings in the connection's heap-held State, and takeWarnings empties
 * that list. Connection strings are built by boundedConnectionUri, and results are read as text
 * through PgRows.
 */
#include "registry/store/store_postgres.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>

#include "registry/store/database_name.h"
#include "util/quote.h"

namespace checksum_submit {

namespace {

// Added to a URI that does not say otherwise: a host that never answers is left after 2 s
// for the next one; a peer that vanished mid-connection shows within about 5 s rather than
// the kernel's many minutes.
constexpr std::pair<std::string_view, std::string_view> connectionBounds[] = {
    {"connect_timeout", "2"},     {"keepalives", "1"},       {"keepalives_idle", "2"},
    {"keepalives_interval", "1"}, {"keepalives_count", "3"}, {"tcp_user_timeout", "5000"},
    {"client_encoding", "UTF8"},
};
// Warnings kept between two takeWarnings calls: any one is enough to fail a commit.
constexpr std::size_t keptWarnings = 8;

// PQerrorMessage holds libpq's last error on `conn`; it is flattened onto one line.
Failure lostConnection(pg_conn* conn) {
  return Failure{oneLine(PQerrorMessage(conn))};
}

// Waits until `socket` is ready for `events` or `until` passes: false then.
bool waitFor(int socket, short events, PgClock::time_point until) {
  for (;;) {
    // Rounding up keeps a fraction of a millisecond from ending the wait early. Each poll lasts at
    // most 1 s and the deadline is checked again after it: with 2500 ms left, the polls take 1000,
    // 1000, then 500.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - PgClock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd watched{socket, events, 0};
    const int ready =
        ::poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready != 0) {
      // An error shows at the next libpq call on the socket.
      return true;
    }
  }
}

// Asks the server to cancel what `conn` runs now, from a thread of its own: PQcancel
// connects anew and blocks, maybe long for a host that vanished, and nothing waits for it.
void cancelInBackground(pg_conn* conn) {
  // Null means no cancel request can be made; nothing is sent then.
  PGcancel* cancel = PQgetCancel(conn);
  if (cancel == nullptr) {
    return;
  }
  // The thread owns `cancel` and frees it; the error text is dropped.
  std::thread([cancel] {
    char error[256];
    PQcancel(cancel, error, sizeof error);
    PQfreeCancel(cancel);
  }).detach();
}

}  // namespace

std::string boundedConnectionUri(std::string_view uri, bool writes) {
  const std::size_t queryAt = uriQueryAt(uri);
  std::vector<std::string> given;
  if (queryAt != std::string_view::npos) {
    std::string_view query = uri.substr(queryAt + 1);
    while (!query.empty()) {
      const std::size_t end = query.find('&');
      given.push_back(uriParameterName(query.substr(0, end)));
      query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    }
  }
  std::string bounded(uri);
  bool inQuery = queryAt != std::string_view::npos;
  std::vector<std::pair<std::string_view, std::string_view>> added(std::begin(connectionBounds),
                                                                   std::end(connectionBounds));
  if (writes) {
    added.emplace_back("target_session_attrs", "read-write");
  }
  for (const auto& [name, value] : added) {
    if (std::find(given.begin(), given.end(), name) != given.end()) {
      continue;
    }
    const char last = bounded.back();
    // With no query yet a "?" opens one; a URI already ending in '?' or '&' needs no separator;
    // otherwise '&' joins.
    bounded += !inQuery ? "?" : (last == '?' || last == '&' ? "" : "&");
    inQuery = true;
    bounded += std::string(name) + "=" + std::string(value);
  }
  return bounded;
}

// Any severity not in this list counts, including one libpq did not give, which arrives as "".
bool noticeUnconfirms(std::string_view severity) {
  return severity != "NOTICE" && severity != "INFO" && severity != "LOG" && severity != "DEBUG";
}

// Every item is quoted, so one reading NULL or holding a comma stays a plain text: {a"b, c}
// becomes {"a\"b","c"}, and no items gives {}.
std::string textArray(const std::vector<std::string>& items) {
  std::string array = "{";
  for (const std::string& item : items) {
    // More than the opening brace means an item is already in, so a comma goes first.
    if (array.size() > 1) {
      array += ',';
    }
    array += '"';
    for (const char c : item) {
      if (c == '"' || c == '\\') {
        array += '\\';
      }
      array += c;
    }
    array += '"';
  }
  return array + "}";
}

// Runs of blanks become one space, and leading and trailing ones go: "ERROR:  x\n" gives "ERROR:
// x".
std::string oneLine(std::string_view message) {
  std::string line;
  bool blank = false;
  for (const char c : message) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      blank = true;
      continue;
    }
    if (blank && !line.empty()) {
      line += ' ';
    }
    blank = false;
    line += c;
  }
  return terminalSafeText(line, LineFeeds::escaped);
}

void PgResultClearer::operator()(pg_result* result) const {
  PQclear(result);
}

int PgRows::count() const {
  return PQntuples(result_.get());
}

bool PgRows::isNull(int row, int column) const {
  return PQgetisnull(result_.get(), row, column) != 0;
}

std::string PgRows::text(int row, int column) const {
  // The length comes from libpq, so bytes past an embedded NUL are kept.
  return std::string(PQgetvalue(result_.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

std::int64_t PgRows::integer(int row, int column) const {
  // A null value reads as libpq's empty string and so gives 0, as does text that is not a number.
  return std::strtoll(PQgetvalue(result_.get(), row, column), nullptr, 10);
}

std::int64_t PgRows::changed() const {
  // Commands without a row count give an empty string, hence 0.
  return std::strtoll(PQcmdTuples(result_.get()), nullptr, 10);
}

PgLimit PgLimit::after(std::chrono::milliseconds wait) {
  const auto until = PgClock::now() + wait;
  // Both times are equal, which finish takes as a cancel already made, so none is asked for.
  return {until, until};
}

// Kept on the heap so the address of `warnings` given to libpq stays the same when a PgConnection
// is moved.
struct PgConnection::State {
  pg_conn* conn = nullptr;  // null once closed
  std::vector<std::string> warnings;

  ~State() {
    close();
  }
  void close() {
    if (conn != nullptr) {
      PQfinish(conn);
      conn = nullptr;
    }
  }
};

namespace {

// Only notices that unconfirm a commit are kept, at most keptWarnings of them; later ones are
// dropped. The primary message is preferred, else the whole one.
void noticed(void* state, const PGresult* notice) {
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (!noticeUnconfirms(severity != nullptr ? severity : "")) {
    return;
  }
  auto& warnings = *static_cast<std::vector<std::string>*>(state);
  if (warnings.size() < keptWarnings) {
    const char* message = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
    warnings.push_back(oneLine(message != nullptr ? message : PQresultErrorMessage(notice)));
  }
}

}  // namespace

PgConnection::PgConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
PgConnection::PgConnection(PgConnection&& other) noexcept = default;
PgConnection& PgConnection::operator=(PgConnection&& other) noexcept = default;
PgConnection::~PgConnection() = default;

// PQconnectdb blocks, and on every failure path the State's destructor finishes the half-made
// connection.
Expected<PgConnection> PgConnection::connect(const std::string& conninfo) {
  auto state = std::make_unique<State>();
  state->conn = PQconnectdb(conninfo.c_str());
  if (state->conn == nullptr) {
    return Failure{"brak pamięci na połączenie"};
  }
  if (PQstatus(state->conn) != CONNECTION_OK) {
    return lostConnection(state->conn);
  }
  // Switched to non-blocking only after connecting, so sends and flushes never stall in finish.
  if (PQsetnonblocking(state->conn, 1) != 0) {
    return lostConnection(state->conn);
  }
  PQsetNoticeReceiver(state->conn, noticed, &state->warnings);
  return PgConnection(std::move(state));
}

std::vector<std::string> PgConnection::takeWarnings() {
  return std::exchange(state_->warnings, {});
}

bool PgConnection::usable() const {
  return state_->conn != nullptr && PQstatus(state_->conn) == CONNECTION_OK;
}

Expected<void> PgConnection::send(const std::function<int(pg_conn*)>& sending) {
  if (!usable()) {
    return Failure{"połączenie z bazą zamknięte"};
  }
  // libpq's PQsend calls return 0 when the command could not be queued.
  if (sending(state_->conn) == 0) {
    return lostConnection(state_->conn);
  }
  return {};
}

Expected<PgRows> PgConnection::execute(const std::string& sql, PgLimit limit) {
  if (auto sent = send([&](pg_conn* conn) { return PQsendQuery(conn, sql.c_str()); }); !sent.ok()) {
    return sent.failure();
  }
  std::size_t rows = 0;
  // `rows` counts only streamed rows, so it is ignored here.
  return finish(limit, nullptr, {}, rows);
}

Expected<void> PgConnection::prepare(const char* name, const std::string& sql, PgLimit limit) {
  if (auto sent =
          send([&](pg_conn* conn) { return PQsendPrepare(conn, name, sql.c_str(), 0, nullptr); });
      !sent.ok()) {
    return sent.failure();
  }
  std::size_t rows = 0;
  if (auto done = finish(limit, nullptr, {}, rows); !done.ok()) {
    return done.failure();
  }
  return {};
}

namespace {

std::vector<const char*> valuesOf(const std::vector<std::string>& parameters) {
  std::vector<const char*> values;
  values.reserve(parameters.size());
  for (const std::string& parameter : parameters) {
    values.push_back(parameter.c_str());
  }
  return values;
}

}  // namespace

Expected<void> PgConnection::sendPrepared(const char* name,
                                          const std::vector<std::string>& parameters) {
  // The pointers borrow the strings in `parameters`, which outlive the send.
  const auto values = valuesOf(parameters);
  return send([&](pg_conn* conn) {
    return PQsendQueryPrepared(conn, name, static_cast<int>(values.size()), values.data(), nullptr,
                               nullptr, 0);
  });
}

Expected<PgRows> PgConnection::run(const char* name, const std::vector<std::string>& parameters,
                                   PgLimit limit) {
  if (auto sent = sendPrepared(name, parameters); !sent.ok()) {
    return sent.failure();
  }
  std::size_t rows = 0;
  return finish(limit, nullptr, {}, rows);
}

Expected<std::size_t> PgConnection::stream(const char* name,
                                           const std::vector<std::string>& parameters,
                                           std::chrono::milliseconds idle,
                                           const std::function<void(const PgRows&)>& visit) {
  if (auto sent = sendPrepared(name, parameters); !sent.ok()) {
    return sent.failure();
  }
  // libpq accepts single-row mode only right after the send, before any result is read.
  PQsetSingleRowMode(state_->conn);
  std::size_t rows = 0;
  // The first row, like each after it, must come within `idle`, with no cancel asked for.
  if (auto done = finish(PgLimit::after(idle), visit, idle, rows); !done.ok()) {
    return done.failure();
  }
  return rows;
}

Expected<PgRows> PgConnection::finish(PgLimit limit,
                                      const std::function<void(const PgRows&)>& visit,
                                      std::chrono::milliseconds idle, std::size_t& rows) {
  pg_conn* conn = state_->conn;
  // Closing makes usable() false, so later sends fail at once.
  const auto gaveUp = [&] {
    state_->close();
    return Failure{"baza nie odpowiedziała w czasie"};
  };
  bool cancelled = limit.cancelAt >= limit.giveUpAt;
  // The request may not all have gone yet: a non-blocking connection sends what fits.
  for (;;) {
    const int flushed = PQflush(conn);
    if (flushed == 0) {
      break;
    }
    if (flushed < 0) {
      return lostConnection(conn);
    }
    // Input is watched too, since libpq may have to read before it can write; the data read is
    // consumed.
    if (!waitFor(PQsocket(conn), POLLIN | POLLOUT, limit.giveUpAt)) {
      return gaveUp();
    }
    if (PQconsumeInput(conn) == 0) {
      return lostConnection(conn);
    }
  }
  std::optional<Failure> failure;
  PgResult last;
  for (;;) {
    while (PQisBusy(conn) != 0) {
      const auto now = PgClock::now();
      if (now >= limit.giveUpAt) {
        return gaveUp();
      }
      if (!cancelled && now >= limit.cancelAt) {
        cancelInBackground(conn);
        cancelled = true;
      }
      // The return value is ignored: the loop checks the clock again and consumes whatever
      // arrived.
      waitFor(PQsocket(conn), POLLIN, cancelled ? limit.giveUpAt : limit.cancelAt);
      if (PQconsumeInput(conn) == 0) {
        return lostConnection(conn);
      }
    }
    // A null result means all results of the command are in. Draining to it is required before the
    // connection takes another command.
    PgResult result(PQgetResult(conn));
    if (!result) {
      break;
    }
    switch (PQresultStatus(result.get())) {
      case PGRES_SINGLE_TUPLE:
        if (!failure) {
          visit(PgRows(std::move(result)));
          ++rows;
        }
        // Each row moves the deadline: with `idle` at 5 s, a row at 3 s requires the next by 8 s,
        // and no cancel is asked from then on.
        limit = PgLimit::after(idle);
        cancelled = true;
        break;
      case PGRES_TUPLES_OK:
      case PGRES_COMMAND_OK:
      case PGRES_EMPTY_QUERY:
        // The rows of the last statement are kept. In a stream, this is the empty final result
        // that ends it.
        last = std::move(result);
        break;
      default:
        // Only the first error is reported. Draining goes on, so the connection stays ready for
        // the next command, and no rows are visited after the error.
        if (!failure) {
          failure = Failure{oneLine(PQresultErrorMessage(result.get()))};
        }
    }
  }
  if (failure) {
    return *failure;
  }
  return PgRows(std::move(last));
}

}  // namespace checksum_submit
