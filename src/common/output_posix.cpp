// Linux and macOS.
#include "common/output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace checksum_submit {

namespace {

// write may take fewer bytes than asked, so the loop goes on until all are written. EINTR is
// retried; an error or a zero-byte write drops the rest silently.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void keepRunningWithoutReader() {
  // With SIGPIPE ignored, a write to a pipe without a reader fails with EPIPE and ends writeAll's
  // loop.
  std::signal(SIGPIPE, SIG_IGN);
}

void writeOut(std::string_view text) {
  writeAll(STDOUT_FILENO, text);
}

void writeErr(std::string_view text) {
  writeAll(STDERR_FILENO, text);
}

}  // namespace checksum_submit
