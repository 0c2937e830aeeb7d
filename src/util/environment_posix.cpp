// Linux and macOS.
#include <cstdlib>

#include "util/environment.h"

namespace checksum_submit {

void removeEnvironmentVariable(const char* name) {
  ::unsetenv(name);
}

}  // namespace checksum_submit
