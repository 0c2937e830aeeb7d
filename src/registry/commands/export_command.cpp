#include "registry/commands/export_command.h"

#include <unistd.h>

#include <cstddef>
#include <string>

#include "common/output.h"
#include "registry/commands/command_failure.h"
#include "registry/formats/export_rows.h"
#include "registry/store/store.h"
#include "util/quote.h"

namespace checksum_submit {

namespace {

// Export output is handed to the system in pieces of about this size.
constexpr std::size_t outputChunk = 64 * 1024;

}  // namespace

int runExport(const ExportSettings& settings) {
  auto store = Store::open(settings.database, StoreUse::reading);
  if (!store.ok()) {
    return commandFailed(store.error());
  }
  // On a terminal each registration is one line, its texts shown by the rule for outside
  // text on a screen, so that a sender can neither clear the organiser's screen nor turn a
  // row around; to a file or a pipe the rows go as stored.
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  std::string pending = settings.json ? std::string("[") : std::string(exportCsvHeader);
  bool first = true;
  const auto count = store.value()->forEach([&](const StoredRegistration& row) {
    std::string line = settings.json ? exportJsonRow(row) : exportCsvRow(row);
    if (terminal) {
      line = terminalSafeText(line, LineFeeds::escaped);
    }
    if (settings.json) {
      pending += (first ? "\n" : ",\n") + line;
      first = false;
    } else {
      pending += line + "\n";
    }
    if (pending.size() >= outputChunk) {
      writeOut(pending);
      pending.clear();
    }
  });
  if (settings.json) {
    pending += "\n]\n";
  }
  writeOut(pending);
  if (!count.ok()) {
    return commandFailed(count.error());
  }
  return 0;
}

}  // namespace checksum_submit
