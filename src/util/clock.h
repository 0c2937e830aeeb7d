#pragma once

#include <cstdint>

namespace checksum_submit {

// The wall clock as Unix time: whole seconds since 1970-01-01T00:00:00Z, fraction dropped.
std::int64_t unixNow();

}  // namespace checksum_submit
