#pragma once

#include "registry/commands/command_line.h"

namespace checksum_submit {

// Imports an SMS gateway export. Exit status 0 when imported; 1 when the export can't be
// read or, without --skip-invalid, holds rows that are not declarations (nothing imported).
int runImportSms(const ImportSmsSettings& settings);

}  // namespace checksum_submit
