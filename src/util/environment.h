#pragma once

namespace checksum_submit {

// Removes the variable `name` from this process's environment, if it is there.
void removeEnvironmentVariable(const char* name);

}  // namespace checksum_submit
