#pragma once

#include "registry/commands/command_line.h"

namespace checksum_submit {

// Reports each solution's registrations and verdict. Exit status 0 when every file was
// registered in time, 1 otherwise (a file or the database that can't be read included).
int runVerify(const VerifySettings& settings);

}  // namespace checksum_submit
