/*
 * Gives Fd its destructor, which closes a descriptor only when one is held.
 */
#include "util/fd.h"

#include <unistd.h>

namespace checksum_submit {

Fd::~Fd() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

}  // namespace checksum_submit
