/*
 * Blocks the stop signals so that they are only taken on purpose, and polls for one without
 * waiting.
 */
#include "registry/commands/stop_signals.h"

#include <pthread.h>

#include <ctime>

namespace checksum_submit {

sigset_t blockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return stopSignals;
}

std::string takeStopSignal(const sigset_t& stopSignals) {
  // A zero timeout makes sigtimedwait return at once; with no signal pending it fails and the
  // default case gives an empty name.
  const timespec now{};
  switch (sigtimedwait(&stopSignals, nullptr, &now)) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return {};
  }
}

}  // namespace checksum_submit
