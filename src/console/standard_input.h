#pragma once

#include <cstddef>

namespace checksum_submit {

// One read of standard input into `buffer`, at most `capacity` bytes: on a terminal the
// line typed, else what the pipe or file holds. The count of bytes read; 0 at end of input
// and when the read fails.
std::size_t readStandardInput(char* buffer, std::size_t capacity);

}  // namespace checksum_submit
