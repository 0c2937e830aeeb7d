#include "submission/https_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

#include "settings.h"
#include "util/text.h"

namespace checksum_submit {

using Clock = std::chrono::steady_clock;

struct HttpsSessionState {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  curl_slist* headers = nullptr;
  curl_slist* proxyHeaders = nullptr;

  // The request under way.
  HttpsAnswer* answer = nullptr;
  bool locationSeen = false;
  std::string contentEncoding;
  bool gzip = false;
  z_stream inflater{};
  bool inflaterReady = false;
  bool gzipMemberEnded = false;
  // Start of a TLS handshake that has not finished yet.
  std::optional<Clock::time_point> handshakeStart;
};

void HttpsSessionDeleter::operator()(HttpsSessionState* state) const {
  if (state->easy != nullptr) {
    curl_easy_cleanup(state->easy);
  }
  if (state->multi != nullptr) {
    curl_multi_cleanup(state->multi);
  }
  curl_slist_free_all(state->headers);
  curl_slist_free_all(state->proxyHeaders);
  if (state->inflaterReady) {
    inflateEnd(&state->inflater);
  }
  delete state;
}

namespace {

constexpr std::string_view tlsHandshakeTimeoutText = "TLS handshake timeout";

// Slot of an SSL_CTX that points to the session it serves.
int sessionIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Slot of an SSL that is set once its first handshake has finished.
int handshakeDoneIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// The status code of "HTTP/1.1 200 OK" or "HTTP/2 200"; 0 when there is none.
int statusOf(std::string_view statusLine) {
  const std::size_t space = statusLine.find(' ');
  if (space == std::string_view::npos || statusLine.size() < space + 4) {
    return 0;
  }
  int status = 0;
  for (char c : statusLine.substr(space + 1, 3)) {
    if (c < '0' || c > '9') {
      return 0;
    }
    status = status * 10 + (c - '0');
  }
  return status;
}

// Notes when a TLS handshake starts and ends. Later handshake messages on a connection
// (TLS 1.3 session tickets) leave the clock alone.
void onTlsInfo(const SSL* ssl, int where, int /*ret*/) {
  auto* state =
      static_cast<HttpsSessionState*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), sessionIndex()));
  if (state == nullptr || SSL_get_ex_data(ssl, handshakeDoneIndex()) != nullptr) {
    return;
  }
  if ((where & SSL_CB_HANDSHAKE_START) != 0 && !state->handshakeStart) {
    state->handshakeStart = Clock::now();
  }
  if ((where & SSL_CB_HANDSHAKE_DONE) != 0) {
    SSL_set_ex_data(const_cast<SSL*>(ssl), handshakeDoneIndex(), state);
    state->handshakeStart.reset();
  }
}

// Trusted roots as OpenSSL finds them by default, so SSL_CERT_FILE and SSL_CERT_DIR apply.
CURLcode onSslContext(CURL* /*easy*/, void* sslContext, void* session) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set_default_verify_paths(context);
  SSL_CTX_set_ex_data(context, sessionIndex(), session);
  SSL_CTX_set_info_callback(context, onTlsInfo);
  return CURLE_OK;
}

void startBody(HttpsSessionState& state) {
  state.gzip = equalsIgnoringCase(trimBlanks(state.contentEncoding), "gzip");
  if (!state.gzip) {
    return;
  }
  state.gzipMemberEnded = false;
  if (state.inflaterReady) {
    inflateReset(&state.inflater);
  } else {
    // 16 + window bits: the gzip wrapper, not zlib's.
    state.inflaterReady = inflateInit2(&state.inflater, 16 + MAX_WBITS) == Z_OK;
    state.gzip = state.inflaterReady;
  }
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* session) {
  auto& state = *static_cast<HttpsSessionState*>(session);
  HttpsAnswer& answer = *state.answer;
  const std::size_t length = size * count;
  // After the header fields only trailers come, and they change nothing.
  if (answer.headersComplete) {
    return length;
  }
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A status line: an interim answer's fields must not leak into the next answer.
    answer.status = statusOf(line);
    answer.location.reset();
    state.locationSeen = false;
    state.contentEncoding.clear();
    return length;
  }
  const std::string_view field = trimBlanks(line);
  if (field.empty()) {
    if (answer.status >= 200) {
      answer.headersComplete = true;
      startBody(state);
    }
    return length;
  }
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) {
    return length;
  }
  const std::string_view name = field.substr(0, colon);
  const std::string_view value = trimBlanks(field.substr(colon + 1));
  if (equalsIgnoringCase(name, "Location") && !state.locationSeen) {
    state.locationSeen = true;
    if (!value.empty()) {
      answer.location = std::string(value);
    }
  } else if (equalsIgnoringCase(name, "Content-Encoding")) {
    if (!state.contentEncoding.empty()) {
      state.contentEncoding += ", ";
    }
    state.contentEncoding += value;
  }
  return length;
}

// Inflates `data` into the body; false when the gzip stream is damaged. Members that
// follow one another are decoded one after the other.
bool inflateInto(HttpsSessionState& state, const char* data, std::size_t length) {
  z_stream& z = state.inflater;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(length);
  std::array<unsigned char, 16384> out;
  do {
    if (state.gzipMemberEnded) {
      if (z.avail_in == 0) {
        break;
      }
      inflateReset(&z);
      state.gzipMemberEnded = false;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_NO_FLUSH);
    state.answer->body.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    if (result == Z_STREAM_END) {
      state.gzipMemberEnded = true;
      continue;
    }
    if (result == Z_BUF_ERROR && z.avail_in == 0) {
      break;
    }
    if (result != Z_OK) {
      return false;
    }
  } while (z.avail_in > 0 || z.avail_out == 0);
  return true;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* session) {
  auto& state = *static_cast<HttpsSessionState*>(session);
  const std::size_t length = size * count;
  if (!state.gzip) {
    state.answer->body.append(data, length);
    return length;
  }
  // A short count ends the transfer: a damaged body is read no further, what was decoded
  // from it stays.
  return inflateInto(state, data, length) ? length : 0;
}

std::string describe(CURLcode code, const HttpsSessionState& state) {
  const std::string_view buffer(state.errorBuffer.data());
  std::string_view text = buffer.empty() ? std::string_view(curl_easy_strerror(code)) : buffer;
  return std::string(trimBlanks(text));
}

curl_slist* append(curl_slist* list, const std::string& line) {
  curl_slist* longer = curl_slist_append(list, line.c_str());
  return longer != nullptr ? longer : list;
}

// Header fields in the order the server must see them. Custom fields follow curl's Host and
// User-Agent; the empty "Accept:" and "Expect:" stop curl from adding its own.
curl_slist* requestHeaders(const HttpsRequest& request) {
  curl_slist* list = nullptr;
  // A name outside ASCII is left to curl, which sends its ASCII (punycode) form.
  const bool ascii = std::all_of(request.host.begin(), request.host.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    list = append(list, "Host: " + request.host);
  }
  list = append(list, "Accept:");
  list = append(list, "Expect:");
  if (request.post) {
    list = append(list, "Content-Length: " + std::to_string(request.body.size()));
  }
  list = append(list, "Content-Type: " + request.contentType);
  if (request.referer) {
    list = append(list, "Referer: " + *request.referer);
  }
  list = append(list, "Accept-Encoding: gzip");
  return list;
}

void prepare(HttpsSessionState& state, const HttpsRequest& request, HttpsAnswer& answer) {
  CURL* easy = state.easy;
  state.answer = &answer;
  state.locationSeen = false;
  state.contentEncoding.clear();
  state.gzip = false;
  state.handshakeStart.reset();
  state.errorBuffer[0] = '\0';

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // Always set, so that curl never takes a proxy or a bypass list from the environment.
  curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
  if (request.post) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  curl_slist_free_all(state.headers);
  state.headers = requestHeaders(request);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, state.headers);
}

long millisecondsUntil(Clock::time_point when, Clock::time_point now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return static_cast<long>(std::clamp<decltype(left)>(left, 1, INT_MAX));
}

}  // namespace

Expected<HttpsSession> openHttpsSession() {
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (initialised != CURLE_OK) {
    return Failure{curl_easy_strerror(initialised)};
  }
  HttpsSession session(new HttpsSessionState);
  HttpsSessionState& state = *session;
  state.multi = curl_multi_init();
  state.easy = curl_easy_init();
  if (state.multi == nullptr || state.easy == nullptr) {
    return Failure{curl_easy_strerror(CURLE_FAILED_INIT)};
  }
  CURL* easy = state.easy;
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state.errorBuffer.data());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Leaving must not wait for a name look-up that has not come back.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed one request at a time by the caller.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  // No built-in bundle: the roots come from OpenSSL's defaults in onSslContext.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &state);
  // The request's own fields never go to a proxy; the tunnel request carries only curl's.
  curl_easy_setopt(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  state.proxyHeaders = curl_slist_append(nullptr, "Proxy-Connection:");
  curl_easy_setopt(easy, CURLOPT_PROXYHEADER, state.proxyHeaders);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Bodies are decoded here, so that codings other than gzip pass through.
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
  return session;
}

HttpsAnswer sendHttpsRequest(HttpsSessionState& state, const HttpsRequest& request,
                             Clock::time_point deadline) {
  HttpsAnswer answer;
  const Clock::time_point start = Clock::now();
  if (start >= deadline) {
    answer.timedOut = true;
    answer.error = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
    return answer;
  }
  prepare(state, request, answer);
  curl_easy_setopt(state.easy, CURLOPT_TIMEOUT_MS, millisecondsUntil(deadline, start));
  if (const CURLMcode added = curl_multi_add_handle(state.multi, state.easy); added != CURLM_OK) {
    answer.error = curl_multi_strerror(added);
    state.answer = nullptr;
    return answer;
  }

  const auto handshakeLimit = std::chrono::seconds(TLShandshakeTimeout);
  while (true) {
    int running = 0;
    if (const CURLMcode performed = curl_multi_perform(state.multi, &running);
        performed != CURLM_OK) {
      answer.error = curl_multi_strerror(performed);
      break;
    }
    int queued = 0;
    const CURLMsg* message = curl_multi_info_read(state.multi, &queued);
    if (message != nullptr && message->msg == CURLMSG_DONE) {
      const CURLcode result = message->data.result;
      if (result == CURLE_OPERATION_TIMEDOUT) {
        answer.timedOut = true;
        answer.error = curl_easy_strerror(result);
      } else if (result != CURLE_OK) {
        answer.error = describe(result, state);
      }
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      answer.timedOut = true;
      answer.error = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
      break;
    }
    Clock::time_point wake = deadline;
    if (state.handshakeStart) {
      const Clock::time_point handshakeDeadline = *state.handshakeStart + handshakeLimit;
      if (now >= handshakeDeadline) {
        answer.error = std::string(tlsHandshakeTimeoutText);
        break;
      }
      wake = std::min(wake, handshakeDeadline);
    }
    // curl shortens the wait by itself when one of its own timers is due earlier.
    if (const CURLMcode polled = curl_multi_poll(
            state.multi, nullptr, 0, static_cast<int>(millisecondsUntil(wake, now)), nullptr);
        polled != CURLM_OK) {
      answer.error = curl_multi_strerror(polled);
      break;
    }
  }
  if (!answer.headersComplete && answer.error.empty()) {
    answer.error = curl_easy_strerror(CURLE_GOT_NOTHING);
  }
  // Leaving an unfinished transfer closes its connection; a finished one stays for reuse.
  curl_multi_remove_handle(state.multi, state.easy);
  state.answer = nullptr;
  return answer;
}

}  // namespace checksum_submit
