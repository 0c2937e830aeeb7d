#include "registry/commands/export_command.h"

#include <unistd.h>

#include <cstddef>
#include <string>

#include "common/output.h"
#include "registry/commands/command_failure.h"
#include "registry/formats/csv.h"
#include "registry/formats/iso_time.h"
#include "registry/formats/json_text.h"
#include "registry/store/store.h"
#include "util/quote.h"

namespace checksum_submit {

namespace {

// Export output is handed to the system in pieces of about this size.
constexpr std::size_t outputChunk = 64 * 1024;

// A registration as a row of the CSV export, without its line end; the texts from outside
// are made safe to open in a spreadsheet.
std::string csvRow(const StoredRegistration& row) {
  return row.channel + "," + formatIsoTime(row.receivedAt) + "," + row.checksum + "," +
         spreadsheetSafeCsvField(row.client) + "," + spreadsheetSafeCsvField(row.sender) + "," +
         (row.declaredAt ? formatIsoTime(*row.declaredAt) : std::string()) + "," +
         spreadsheetSafeCsvField(row.text);
}

// A registration as an element of the JSON export, with the fields of its channel.
std::string jsonRow(const StoredRegistration& row) {
  JsonValue out = {{"channel", row.channel},
                   {"received_at", formatIsoTime(row.receivedAt)},
                   {"sha256", jsonString(row.checksum)}};
  if (row.channel == "https") {
    out["client"] = jsonString(row.client);
  } else {
    out["sender"] = jsonString(row.sender);
    if (row.declaredAt) {
      out["declared_at"] = formatIsoTime(*row.declaredAt);
    }
    out["text"] = jsonString(row.text);
  }
  return jsonLine(out);
}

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
  std::string pending =
      settings.json ? "[" : "channel,received_at,sha256,client,sender,declared_at,text\n";
  bool first = true;
  const auto count = store.value()->forEach([&](const StoredRegistration& row) {
    std::string line = settings.json ? jsonRow(row) : csvRow(row);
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
