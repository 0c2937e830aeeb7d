#pragma once

#include "registry/commands/command_line.h"

namespace checksum_submit {

// Writes every registration to standard output. Exit status 0, or 1 on a database error.
int runExport(const ExportSettings& settings);

}  // namespace checksum_submit
