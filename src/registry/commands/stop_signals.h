#pragma once

#include <csignal>
#include <string>

namespace checksum_submit {

// Blocks SIGTERM and SIGINT, which stop a command, and returns the two. Every thread started
// from here on inherits the mask, so the signals wait to be taken (sigwait, or
// takeStopSignal between two steps of work) and never interrupt a commit.
sigset_t blockStopSignals();

// The name of the stop signal waiting, "SIGTERM" or "SIGINT", taken off so that it counts
// once; empty when none is waiting.
std::string takeStopSignal(const sigset_t& stopSignals);

}  // namespace checksum_submit
