#pragma once

#include <chrono>
#include <optional>

namespace checksum_submit {

// What libcurl reports, while a transfer runs, about the connection it uses. Every backend
// reports these, so the handshake limit needs no hook into the TLS library.
struct ConnectionProgress {
  bool connected = false;      // TCP to the server or the proxy is up
  bool throughTunnel = false;  // the request goes through a proxy's CONNECT tunnel
  bool tunnelOpen = false;     // the proxy has accepted the CONNECT
  bool tlsConnected = false;   // the TLS handshake with the server has finished
  bool requestSent = false;    // the request is under way, so the connection is ready
};

// The TLS handshake with the server of one request: when it was first seen running, and
// whether it has ended.
struct HandshakeWatch {
  std::optional<std::chrono::steady_clock::time_point> start;
  bool done = false;
};

// The watch after seeing `progress` at `now`. The handshake runs from the moment the
// connection (or the proxy's tunnel) is up until TLS or the request reports being under
// way; a tunnel still waiting for the proxy's answer is not part of it.
HandshakeWatch observeHandshake(HandshakeWatch watch, const ConnectionProgress& progress,
                                std::chrono::steady_clock::time_point now);

}  // namespace checksum_submit
