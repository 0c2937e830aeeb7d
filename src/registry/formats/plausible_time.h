#pragma once

#include <cstdint>

namespace checksum_submit {

// 2000-01-01T00:00:00Z: no contest this registry serves was held before it, so a gateway
// time earlier than this is a clock that was never set (1970) or a hand-made row.
inline constexpr std::int64_t earliestPlausibleTime = 946684800;

// Whether an SMS gateway's time `receivedAt` can be true when judged at `now`: not before
// earliestPlausibleTime and not after `now`, since nothing is received in the future.
bool isPlausibleTime(std::int64_t receivedAt, std::int64_t now);

}  // namespace checksum_submit
