/*
 * Entry point of the registry program: the command line is parsed into one settings struct per
 * subcommand, held in a variant, and std::visit hands it to the matching run function, whose
 * return value becomes the exit status.
 */
#include <variant>

#include "registry/commands/backup_command.h"
#include "registry/commands/command_line.h"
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

namespace {

// One call operator per settings type; std::visit needs an overload for every alternative the
// variant can hold, so a new subcommand's settings without one here will not compile.
struct Dispatch {
  int operator()(const ServeSettings& settings) const {
    return runServe(settings);
  }
  int operator()(const ImportSmsSettings& settings) const {
    return runImportSms(settings);
  }
  int operator()(const VerifySettings& settings) const {
    return runVerify(settings);
  }
  int operator()(const ExportSettings& settings) const {
    return runExport(settings);
  }
  int operator()(const StatsSettings& settings) const {
    return runStats(settings);
  }
  int operator()(const BackupSettings& settings) const {
    return runBackup(settings);
  }
  int operator()(const CopySettings& settings) const {
    return runCopy(settings);
  }
  int operator()(const KeygenSettings& settings) const {
    return runKeygen(settings);
  }
  int operator()(const ReceiptSettings& settings) const {
    return runReceipt(settings);
  }
  int operator()(const SealSettings& settings) const {
    return runSeal(settings);
  }
  int operator()(const SealCheckSettings& settings) const {
    return runSealCheck(settings);
  }
};

}  // namespace

}  // namespace checksum_submit

int main(int argc, char** argv) {
  using namespace checksum_submit;
  const ParsedCommandLine parsed = parseRegistryCommandLine(argc, argv);
  // A non-negative status means parsing itself settled the run, so it is returned without running
  // any command.
  if (parsed.exitStatus >= 0) {
    return parsed.exitStatus;
  }
  return std::visit(Dispatch{}, parsed.command);
}
