/*
 * Each call returns an updated copy of the watch from one progress report, recording when the
 * handshake began and when it ended.
 */
#include "submission/tls_handshake_watch.h"

namespace checksum_submit {

HandshakeWatch observeHandshake(HandshakeWatch watch, const ConnectionProgress& progress,
                                std::chrono::steady_clock::time_point now) {
  // Once done, later reports change nothing.
  if (watch.done) {
    return watch;
  }
  if (progress.tlsConnected || progress.requestSent) {
    return HandshakeWatch{watch.start, true};
  }
  const bool pathReady = progress.connected && (!progress.throughTunnel || progress.tunnelOpen);
  // The start is set once, at the first report with the path ready.
  if (pathReady && !watch.start) {
    watch.start = now;
  }
  return watch;
}

}  // namespace checksum_submit
