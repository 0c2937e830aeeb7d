#include "util/clock.h"

#include <chrono>

namespace checksum_submit {

std::int64_t unixNow() {
  return std::chrono::floor<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace checksum_submit
