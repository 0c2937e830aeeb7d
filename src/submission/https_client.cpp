#include "submission/https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>

#include "settings.h"
#include "submission/answer_body.h"
#include "submission/answer_head.h"
#include "submission/curl_library.h"
#include "submission/tls_handshake_watch.h"
#include "submission/transfer_failure.h"
#include "submission/utf8_locale.h"

namespace checksum_submit {

using Clock = std::chrono::steady_clock;

struct HttpsSessionState {
  CurlLibrary curl{};
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  curl_slist* headers = nullptr;
  curl_slist* proxyHeaders = nullptr;

  // The answer under way.
  AnswerHead head;
  AnswerBody body;
  // A callback could not get the memory it needed.
  bool outOfMemory = false;
};

void HttpsSessionDeleter::operator()(HttpsSessionState* state) const {
  const CurlLibrary& curl = state->curl;
  if (state->easy != nullptr) {
    curl.easyCleanup(state->easy);
  }
  if (state->multi != nullptr) {
    curl.multiCleanup(state->multi);
  }
  curl.slistFreeAll(state->headers);
  curl.slistFreeAll(state->proxyHeaders);
  delete state;
}

namespace {

// True when every byte of `text` is ASCII.
bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

constexpr std::string_view tlsHandshakeTimeoutText = "TLS handshake timeout";
constexpr std::string_view outOfMemoryText = "cannot allocate memory";

// An HTTP/2 stream that breaks in the read that brought its header fields fails in curl
// before the fields are handed on, while a moment later the same break is a failed body
// read. Both become the latter: the status curl decoded stands, the body is empty. Needs
// curl_easy_header (7.83); older releases leave the failure as it is.
void takeDecodedStatus(HttpsSessionState& state) {
  const CurlLibrary& curl = state.curl;
  curl_header* header = nullptr;
  if (curl.easyHeader == nullptr ||
      curl.easyHeader(state.easy, ":status", 0, CURLH_PSEUDO, -1, &header) != CURLHE_OK) {
    return;
  }
  // After interim (1xx) answers, the last status is the final answer's.
  if (header->amount > 1 && curl.easyHeader(state.easy, ":status", header->amount - 1, CURLH_PSEUDO,
                                            -1, &header) != CURLHE_OK) {
    return;
  }
  takeStatusOfBrokenStream(state.head, header->value);
}

// Callbacks must not throw through curl: a failed allocation ends the transfer instead.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* session) {
  auto& state = *static_cast<HttpsSessionState*>(session);
  try {
    const std::string_view line(data, size * count);
    if (takeHeadLine(state.head, line)) {
      beginAnswerBody(state.body, gzipCoded(state.head));
    }
    return line.size();
  } catch (const std::bad_alloc&) {
    state.outOfMemory = true;
    return 0;
  }
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* session) {
  auto& state = *static_cast<HttpsSessionState*>(session);
  const std::size_t length = size * count;
  try {
    // A short count ends the transfer and closes the connection: a body that is damaged or
    // too long is read no further; what was taken from it stays.
    return feedAnswerBody(state.body, std::string_view(data, length)) == BodyFeed::more ? length
                                                                                        : 0;
  } catch (const std::bad_alloc&) {
    state.outOfMemory = true;
    return 0;
  }
}

curl_slist* append(const CurlLibrary& curl, curl_slist* list, const std::string& line) {
  curl_slist* longer = curl.slistAppend(list, line.c_str());
  return longer != nullptr ? longer : list;
}

// Header fields in the order the server must see them. Custom fields follow curl's Host and
// User-Agent; the empty "Accept:" and "Expect:" stop curl from adding its own.
curl_slist* requestHeaders(const CurlLibrary& curl, const HttpsRequest& request) {
  curl_slist* list = nullptr;
  // A name outside ASCII is left to curl, which sends its ASCII (punycode) form: it converts
  // the name while the request is under way, under useUtf8Locale.
  if (isAscii(request.host)) {
    list = append(curl, list, "Host: " + request.host);
  }
  list = append(curl, list, "Accept:");
  list = append(curl, list, "Expect:");
  if (request.post) {
    list = append(curl, list, "Content-Length: " + std::to_string(request.body.size()));
  }
  list = append(curl, list, "Content-Type: " + request.contentType);
  if (request.referer) {
    list = append(curl, list, "Referer: " + *request.referer);
  }
  list = append(curl, list, "Accept-Encoding: gzip");
  return list;
}

// One curl_easy_setopt call: the option, its name for the error text, and a value of the
// type the option takes.
struct Option {
  CURLoption id;
  std::string_view name;
  std::variant<long, const char*, char*, void*, curl_slist*, curl_write_callback> value;
};
#define CURL_OPTION(id, value) \
  Option {                     \
    id, #id, value             \
  }

// Sets `options` in order. Every one of them bears on what is sent, to whom, or how the
// peer is verified, so the first that libcurl refuses stops the submission.
Expected<void> setOptions(const HttpsSessionState& state, std::initializer_list<Option> options) {
  for (const Option& option : options) {
    const CURLcode result =
        std::visit([&](auto value) { return state.curl.easySetopt(state.easy, option.id, value); },
                   option.value);
    if (result != CURLE_OK) {
      return Failure{"libcurl refused " + std::string(option.name) + ": " +
                     state.curl.easyStrerror(result)};
    }
  }
  return {};
}

Expected<void> prepare(HttpsSessionState& state, const HttpsRequest& request) {
  state.head = AnswerHead{};
  beginAnswerBody(state.body, false);
  state.outOfMemory = false;
  state.errorBuffer[0] = '\0';
  state.curl.slistFreeAll(state.headers);
  state.headers = requestHeaders(state.curl, request);

  // The proxy is always set, so that curl never takes one or a bypass list from the
  // environment.
  if (Expected<void> set =
          setOptions(state, {CURL_OPTION(CURLOPT_URL, request.url.c_str()),
                             CURL_OPTION(CURLOPT_PROXY, request.proxy.c_str()),
                             CURL_OPTION(CURLOPT_NOPROXY, ""),
                             CURL_OPTION(CURLOPT_USERAGENT, request.userAgent.c_str()),
                             CURL_OPTION(CURLOPT_HTTPHEADER, state.headers)});
      !set.ok()) {
    return set;
  }
  if (request.post) {
    return setOptions(state,
                      {CURL_OPTION(CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size())),
                       CURL_OPTION(CURLOPT_POSTFIELDS, request.body.data())});
  }
  return setOptions(state, {CURL_OPTION(CURLOPT_HTTPGET, 1L)});
}

// Trusted roots from OpenSSL's variables SSL_CERT_FILE and SSL_CERT_DIR, for every
// backend but Schannel, whose roots are the system's; each one unset or empty leaves the backend's
// own default, the system's roots. A backend without folders of roots skips SSL_CERT_DIR: its roots
// then come from SSL_CERT_FILE or its default, where a refused option would stop every submission.
Expected<void> setTrustedRoots(const HttpsSessionState& state) {
  if (!takesRootsFromEnvironment(state.curl.tlsBackend.id)) {
    return {};
  }
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file != nullptr && *file != '\0') {
    if (Expected<void> set = setOptions(
            state, {CURL_OPTION(CURLOPT_CAINFO, file), CURL_OPTION(CURLOPT_PROXY_CAINFO, file)});
        !set.ok()) {
      return set;
    }
  }
  const char* directory = std::getenv("SSL_CERT_DIR");
  if (directory != nullptr && *directory != '\0' && readsRootFolder(state.curl.tlsBackend.id)) {
    return setOptions(state, {CURL_OPTION(CURLOPT_CAPATH, directory),
                              CURL_OPTION(CURLOPT_PROXY_CAPATH, directory)});
  }
  return {};
}

// Options that only some libcurl releases know, each replaced or left out as the library
// allows. None of them bears on verification.
Expected<void> setReleaseOptions(const HttpsSessionState& state) {
  const CurlFeatures& features = state.curl.features;
  // Leaving must not wait for a name look-up that has not come back; older releases may
  // wait for it, as long as the system's resolver takes.
  if (features.quickExit) {
    if (Expected<void> set = setOptions(state, {CURL_OPTION(CURLOPT_QUICK_EXIT, 1L)}); !set.ok()) {
      return set;
    }
  }
  const long httpVersion = features.http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1;
  if (Expected<void> set = setOptions(state, {CURL_OPTION(CURLOPT_HTTP_VERSION, httpVersion)});
      !set.ok()) {
    return set;
  }
  if (features.protocolsText) {
    return setOptions(state, {CURL_OPTION(CURLOPT_PROTOCOLS_STR, "http,https")});
  }
  return setOptions(
      state, {CURL_OPTION(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS))});
}

long millisecondsUntil(Clock::time_point when, Clock::time_point now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return static_cast<long>(std::clamp<decltype(left)>(left, 1, INT_MAX));
}

// How far the connection of the request under way has come, as curl reports it.
ConnectionProgress progressOf(const HttpsSessionState& state, const HttpsRequest& request) {
  const CurlLibrary& curl = state.curl;
  curl_off_t connected = 0;
  long localPort = 0;
  curl_off_t tlsConnected = 0;
  curl_off_t requestSent = 0;
  long tunnelAnswer = 0;
  // Older releases report the connect time once TCP is up, recent ones only with the whole
  // connection (TLS included); the local port is known from TCP's connect on in both.
  curl.easyGetinfo(state.easy, CURLINFO_CONNECT_TIME_T, &connected);
  curl.easyGetinfo(state.easy, CURLINFO_LOCAL_PORT, &localPort);
  curl.easyGetinfo(state.easy, CURLINFO_APPCONNECT_TIME_T, &tlsConnected);
  curl.easyGetinfo(state.easy, CURLINFO_PRETRANSFER_TIME_T, &requestSent);
  curl.easyGetinfo(state.easy, CURLINFO_HTTP_CONNECTCODE, &tunnelAnswer);
  const bool httpProxy = request.proxy.starts_with("http://");
  const bool httpsProxy = request.proxy.starts_with("https://");
  ConnectionProgress progress;
  progress.connected = connected > 0 || localPort > 0;
  progress.throughTunnel = (httpProxy || httpsProxy) && request.url.starts_with("https://");
  progress.tunnelOpen = tunnelAnswer >= 200 && tunnelAnswer < 300;
  // Through an https proxy the TLS-connect time may be the proxy's own handshake.
  progress.tlsConnected = tlsConnected > 0 && !httpsProxy;
  progress.requestSent = requestSent > 0;
  return progress;
}

// Waits until a socket of the transfer has news, one of curl's timers is due, or
// `milliseconds` pass.
CURLMcode waitForActivity(const HttpsSessionState& state, long milliseconds) {
  const CurlLibrary& curl = state.curl;
  const int timeout = static_cast<int>(milliseconds);
  if (curl.features.multiPoll) {
    return curl.multiPoll(state.multi, nullptr, 0, timeout, nullptr);
  }
  // Before 7.66 the wait returns at once when curl has no socket to watch (a name look-up
  // on its resolver thread); a short sleep then keeps the loop from spinning.
  const Clock::time_point began = Clock::now();
  int ready = 0;
  const CURLMcode waited = curl.multiWait(state.multi, nullptr, 0, timeout, &ready);
  if (waited == CURLM_OK && ready == 0 && Clock::now() - began < std::chrono::milliseconds(1)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, 20L)));
  }
  return waited;
}

// How a transfer ended: curl's or the client's words for why it stopped early, empty when
// it ran to its end.
struct TransferEnd {
  std::string error;
  bool timedOut = false;
};

// Sets up `request` on the session's handle with the time left until `deadline`, and hands
// it to the multi handle; none when it went, otherwise why it could not (no time left, a
// refused option).
std::optional<TransferEnd> startTransfer(HttpsSessionState& state, const HttpsRequest& request,
                                         Clock::time_point deadline) {
  const CurlLibrary& curl = state.curl;
  const Clock::time_point start = Clock::now();
  if (start >= deadline) {
    return TransferEnd{curl.easyStrerror(CURLE_OPERATION_TIMEDOUT), true};
  }
  Expected<void> prepared = prepare(state, request);
  if (prepared.ok()) {
    prepared =
        setOptions(state, {CURL_OPTION(CURLOPT_TIMEOUT_MS, millisecondsUntil(deadline, start))});
  }
  if (!prepared.ok()) {
    return TransferEnd{prepared.error()};
  }
  if (const CURLMcode added = curl.multiAddHandle(state.multi, state.easy); added != CURLM_OK) {
    return TransferEnd{curl.multiStrerror(added)};
  }
  return std::nullopt;
}

// The text for a transfer that curl ended with `result`.
TransferEnd endOf(HttpsSessionState& state, CURLcode result) {
  const CurlLibrary& curl = state.curl;
  if (result == CURLE_OK) {
    return {};
  }
  if (result == CURLE_OPERATION_TIMEDOUT) {
    return {curl.easyStrerror(result), true};
  }
  const TransferFailure failure{result, state.errorBuffer.data(), curl.easyStrerror(result),
                                state.head.complete};
  TransferEnd end{describeTransferFailure(failure, probeMachine())};
  if (result == CURLE_HTTP2_STREAM && !state.head.complete) {
    takeDecodedStatus(state);
  }
  return end;
}

// Drives the transfer started by startTransfer until curl ends it, `deadline` passes or a
// TLS handshake outlasts TLShandshakeTimeout.
TransferEnd runTransfer(HttpsSessionState& state, const HttpsRequest& request,
                        Clock::time_point deadline) {
  const CurlLibrary& curl = state.curl;
  const auto handshakeLimit = std::chrono::seconds(TLShandshakeTimeout);
  HandshakeWatch handshake;
  while (true) {
    int running = 0;
    if (const CURLMcode performed = curl.multiPerform(state.multi, &running);
        performed != CURLM_OK) {
      return {curl.multiStrerror(performed)};
    }
    int queued = 0;
    const CURLMsg* message = curl.multiInfoRead(state.multi, &queued);
    if (message != nullptr && message->msg == CURLMSG_DONE) {
      return endOf(state, message->data.result);
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      return {curl.easyStrerror(CURLE_OPERATION_TIMEDOUT), true};
    }
    Clock::time_point wake = deadline;
    handshake = observeHandshake(handshake, progressOf(state, request), now);
    if (handshake.start && !handshake.done) {
      const Clock::time_point handshakeDeadline = *handshake.start + handshakeLimit;
      if (now >= handshakeDeadline) {
        return {std::string(tlsHandshakeTimeoutText)};
      }
      wake = std::min(wake, handshakeDeadline);
    }
    // curl shortens the wait by itself when one of its own timers is due earlier.
    if (const CURLMcode polled = waitForActivity(state, millisecondsUntil(wake, now));
        polled != CURLM_OK) {
      return {curl.multiStrerror(polled)};
    }
  }
}

}  // namespace

Expected<HttpsSession> openHttpsSession() {
  Expected<CurlLibrary> loaded = loadCurlLibrary();
  if (!loaded.ok()) {
    return loaded.failure();
  }
  HttpsSession session(new HttpsSessionState);
  HttpsSessionState& state = *session;
  state.curl = loaded.value();
  const CurlLibrary& curl = state.curl;
  state.multi = curl.multiInit();
  state.easy = curl.easyInit();
  state.proxyHeaders = curl.slistAppend(nullptr, "Proxy-Connection:");
  if (state.multi == nullptr || state.easy == nullptr || state.proxyHeaders == nullptr) {
    return Failure{curl.easyStrerror(CURLE_FAILED_INIT)};
  }
  void* const self = &state;
  if (const Expected<void> set = setOptions(
          state,
          {CURL_OPTION(CURLOPT_ERRORBUFFER, state.errorBuffer.data()),
           CURL_OPTION(CURLOPT_NOSIGNAL, 1L),
           // Redirects are followed one request at a time by the caller.
           CURL_OPTION(CURLOPT_FOLLOWLOCATION, 0L), CURL_OPTION(CURLOPT_PATH_AS_IS, 1L),
           CURL_OPTION(CURLOPT_SSL_VERIFYPEER, 1L), CURL_OPTION(CURLOPT_SSL_VERIFYHOST, 2L),
           CURL_OPTION(CURLOPT_PROXY_SSL_VERIFYPEER, 1L),
           CURL_OPTION(CURLOPT_PROXY_SSL_VERIFYHOST, 2L),
           // TLS 1.2 at least, whatever the backend or its configuration would allow: GnuTLS,
           // for one, still offers 1.0 and 1.1 by default.
           CURL_OPTION(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)),
           CURL_OPTION(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)),
           // The request's own fields never go to a proxy; the tunnel request carries only
           // curl's.
           CURL_OPTION(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE)),
           CURL_OPTION(CURLOPT_PROXYHEADER, state.proxyHeaders),
           // The proxy's answer to CONNECT must not pass for the server's.
           CURL_OPTION(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
           // Bodies are decoded here, so that codings other than gzip pass through.
           CURL_OPTION(CURLOPT_HTTP_CONTENT_DECODING, 0L),
           // curl hands an HTTP/2 header block on in pieces of this size and may wait for
           // more from the network before the next piece: a block larger than the buffer
           // would stall to the deadline. The largest buffer holds every block curl takes.
           CURL_OPTION(CURLOPT_BUFFERSIZE, static_cast<long>(CURL_MAX_READ_SIZE)),
           CURL_OPTION(CURLOPT_HEADERFUNCTION, onHeader), CURL_OPTION(CURLOPT_HEADERDATA, self),
           CURL_OPTION(CURLOPT_WRITEFUNCTION, onBody), CURL_OPTION(CURLOPT_WRITEDATA, self)});
      !set.ok()) {
    return set.failure();
  }
  if (const long options = tlsOptions(state.curl.tlsBackend.id); options != 0) {
    if (const Expected<void> set =
            setOptions(state, {CURL_OPTION(CURLOPT_SSL_OPTIONS, options),
                               CURL_OPTION(CURLOPT_PROXY_SSL_OPTIONS, options)});
        !set.ok()) {
      return Failure{set.error()};
    }
  }
  if (const Expected<void> set = setTrustedRoots(state); !set.ok()) {
    return set.failure();
  }
  if (const Expected<void> set = setReleaseOptions(state); !set.ok()) {
    return set.failure();
  }
  return session;
}

HttpsAnswer sendHttpsRequest(HttpsSessionState& state, const HttpsRequest& request,
                             Clock::time_point deadline) {
  // libcurl converts an international host name (the request's, a proxy's) while it
  // connects, in the calls below on this thread, as `curl -L` does under a UTF-8 locale.
  // Addresses all in ASCII have no name to convert: they spare the loading of the locale.
  const Utf8Locale utf8 =
      isAscii(request.url) && isAscii(request.proxy) ? nullptr : useUtf8Locale();
  HttpsAnswer answer;
  if (std::optional<TransferEnd> refused = startTransfer(state, request, deadline)) {
    answer.error = std::move(refused->error);
    answer.timedOut = refused->timedOut;
    return answer;
  }
  const TransferEnd end = runTransfer(state, request, deadline);
  answer.timedOut = end.timedOut;
  answer.error = state.outOfMemory ? std::string(outOfMemoryText) : end.error;
  answer.headersComplete = state.head.complete;
  answer.status = state.head.status;
  answer.location = std::move(state.head.location);
  if (!answer.headersComplete && answer.error.empty()) {
    answer.error = state.curl.easyStrerror(CURLE_GOT_NOTHING);
  }
  answer.body = std::move(state.body.bytes);
  // Leaving an unfinished transfer closes its connection; a finished one stays for reuse.
  state.curl.multiRemoveHandle(state.multi, state.easy);
  return answer;
}

}  // namespace checksum_submit
