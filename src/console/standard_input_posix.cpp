// Linux and macOS.
#include <unistd.h>

#include <cerrno>

#include "console/standard_input.h"

namespace checksum_submit {

// A read interrupted by a signal is retried. An error and end of input both return 0, so the
// caller can't tell them apart.
std::size_t readStandardInput(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, capacity);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

}  // namespace checksum_submit
