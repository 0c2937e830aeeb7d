#include "registry/commands/import_sms_command.h"

#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "common/file_source.h"
#include "common/output.h"
#include "registry/commands/command_failure.h"
#include "registry/commands/import_batch.h"
#include "registry/commands/stop_signals.h"
#include "registry/formats/sms_export.h"
#include "registry/store/store.h"
#include "util/clock.h"
#include "util/quote.h"

namespace checksum_submit {

namespace {

// The gateway export is read in pieces of this size.
constexpr std::size_t importChunk = 64 * 1024;
// The pause after each transaction. The server's writer, waiting for the lock, tries again
// every millisecond; without a pause the import would take the lock straight back.
constexpr std::chrono::milliseconds batchPause{3};

// While the export is checked, a stop signal is looked for once in this many rows.
constexpr std::size_t rowsBetweenStopChecks = 4096;

// The pieces of `file` from where it stands, read into `buffer`.
TextPieces piecesOf(RegularFile& file, std::vector<char>& buffer) {
  return [&file, &buffer]() -> Expected<std::string_view> {
    const auto n = file.read(buffer.data(), buffer.size());
    if (!n.ok()) {
      return n.failure();
    }
    return std::string_view(buffer.data(), n.value());
  };
}

// A failure when SIGTERM or SIGINT is waiting: the import stops where it stands.
Expected<void> notStopped(const sigset_t& stopSignals) {
  if (const std::string signal = takeStopSignal(stopSignals); !signal.empty()) {
    return Failure{"przerwano (" + signal + ")"};
  }
  return {};
}

// Reads the whole export from where `file` stands, writing each row that is not a
// declaration to standard error; returns how many there were.
Expected<std::size_t> checkExport(RegularFile& file, std::vector<char>& buffer, std::int64_t now,
                                  const std::string& exportPath, const sigset_t& stopSignals) {
  std::size_t rejected = 0, rows = 0;
  const auto checked =
      readSmsExport(piecesOf(file, buffer), now, [&](SmsExportRow&& row) -> Expected<void> {
        if (++rows % rowsBetweenStopChecks == 0) {
          if (auto going = notStopped(stopSignals); !going.ok()) {
            return going;
          }
        }
        if (const auto* refused = std::get_if<RejectedRow>(&row)) {
          ++rejected;
          // The gateway's text, shown as it may go to a terminal.
          writeErr(terminalSafeText(exportPath + ": wiersz " + std::to_string(refused->line) +
                                        ": " + refused->reason,
                                    LineFeeds::escaped) +
                   "\n");
        }
        return {};
      });
  if (!checked.ok()) {
    return checked.failure();
  }
  return rejected;
}

// Adds the declarations of the export, read from where `file` stands, to `store` in short
// transactions, a pause after each; `counts` holds what was added, also after a failure. A
// stop signal ends it after the transaction it arrived in.
Expected<void> importDeclarations(RegularFile& file, std::vector<char>& buffer, std::int64_t now,
                                  Store& store, const sigset_t& stopSignals,
                                  SmsImportCounts& counts) {
  std::vector<SmsRegistration> declarations;
  ImportBatch batch;
  auto commit = [&]() -> Expected<void> {
    const auto began = std::chrono::steady_clock::now();
    const auto added = store.addSms(declarations);
    if (!added.ok()) {
      return added.failure();
    }
    batch.committed(std::chrono::steady_clock::now() - began);
    counts.added += added.value().added;
    counts.alreadyPresent += added.value().alreadyPresent;
    declarations.clear();
    std::this_thread::sleep_for(batchPause);
    return notStopped(stopSignals);
  };
  const auto read =
      readSmsExport(piecesOf(file, buffer), now, [&](SmsExportRow&& row) -> Expected<void> {
        if (auto* declaration = std::get_if<SmsRegistration>(&row)) {
          declarations.push_back(std::move(*declaration));
          if (declarations.size() >= batch.size()) {
            return commit();
          }
        }
        return {};
      });
  if (!read.ok()) {
    return read;
  }
  return commit();
}

}  // namespace

int runImportSms(const ImportSmsSettings& settings) {
  // Stopped by a signal, the import ends between two transactions and says how far it got.
  const sigset_t stopSignals = blockStopSignals();
  auto file = RegularFile::open(settings.exportPath);
  if (!file.ok()) {
    return commandFailed(file.error());
  }
  std::vector<char> buffer(importChunk);
  // One clock for both readings, so a row refused in the check is skipped in the import.
  const std::int64_t now = unixNow();

  // First the whole export is checked and its other rows listed, so that an export with
  // faults imports nothing.
  const auto rejected = checkExport(file.value(), buffer, now, settings.exportPath, stopSignals);
  if (!rejected.ok()) {
    return commandFailed(settings.exportPath + ": " +
                         terminalSafeText(rejected.error(), LineFeeds::escaped) +
                         "; nic nie zaimportowano");
  }
  if (rejected.value() > 0 && !settings.skipInvalid) {
    return commandFailed("błędnych wierszy: " + std::to_string(rejected.value()) +
                         "; nic nie zaimportowano (--skip-invalid pomija błędne wiersze)");
  }

  auto store = Store::open(settings.database, StoreUse::writing);
  if (!store.ok()) {
    return commandFailed(store.error());
  }
  // Then it is read again and imported in short transactions.
  if (auto rewound = file.value().rewind(); !rewound.ok()) {
    return commandFailed(rewound.error() + "; nic nie zaimportowano");
  }
  SmsImportCounts counts;
  const auto imported =
      importDeclarations(file.value(), buffer, now, *store.value(), stopSignals, counts);
  if (!imported.ok()) {
    return commandFailed(imported.error() + "; dodano dotąd: " + std::to_string(counts.added) +
                         " (ponowny import doda resztę)");
  }
  writeOut("Dodano zgłoszeń: " + std::to_string(counts.added) +
           ", już były w bazie: " + std::to_string(counts.alreadyPresent) +
           ", pominięto wierszy: " + std::to_string(rejected.value()) + "\n");
  return 0;
}

}  // namespace checksum_submit
