/*
 * Writes a command's failure to standard error and returns exit status 1.
 */
#include "registry/commands/command_failure.h"

#include "common/output.h"

namespace checksum_submit {

int commandFailed(const std::string& text) {
  writeErr("checksum-registry: " + text + "\n");
  return 1;
}

}  // namespace checksum_submit
