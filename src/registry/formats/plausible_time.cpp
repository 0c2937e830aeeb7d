/*
 * Accepts a gateway time only inside earliestPlausibleTime..now, both ends included.
 */
#include "registry/formats/plausible_time.h"

namespace checksum_submit {

bool isPlausibleTime(std::int64_t receivedAt, std::int64_t now) {
  return receivedAt >= earliestPlausibleTime && receivedAt <= now;
}

}  // namespace checksum_submit
