#pragma once

#include <variant>

#include "registry/commands/backup_command.h"
#include "registry/commands/copy_command.h"
#include "registry/commands/export_command.h"
#include "registry/commands/import_sms_command.h"
#include "registry/commands/keygen_command.h"
#include "registry/commands/receipt_command.h"
#include "registry/commands/seal_check_command.h"
#include "registry/commands/seal_command.h"
#include "registry/commands/serve_command.h"
#include "registry/commands/stats_command.h"
#include "registry/commands/verify_command.h"

namespace checksum_submit {

using RegistryCommand =
    std::variant<ServeSettings, ImportSmsSettings, VerifySettings, ExportSettings, BackupSettings,
                 CopySettings, StatsSettings, KeygenSettings, ReceiptSettings, SealSettings,
                 SealCheckSettings>;

// Either the command to run, or the exit status to end with at once (help printed: 0, a
// usage error printed on standard error: 2).
struct ParsedCommandLine {
  RegistryCommand command;
  int exitStatus = -1;  // -1: run `command`
};

// Reads the subcommand and its options (CLI11). Help and errors are printed here.
ParsedCommandLine parseRegistryCommandLine(int argc, const char* const* argv);

}  // namespace checksum_submit
