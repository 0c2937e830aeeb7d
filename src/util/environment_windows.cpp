#include <cstdlib>

#include "util/environment.h"

namespace checksum_submit {

// An empty value removes the variable from the C runtime's copy and from Windows' own.
void removeEnvironmentVariable(const char* name) {
  ::_putenv_s(name, "");
}

}  // namespace checksum_submit
