#include "registry/commands/import_sms_command.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "common/file_source.h"
#include "common/output.h"
#include "registry/commands/command_failure.h"
#include "registry/formats/sms_export.h"
#include "registry/store/store.h"
#include "util/clock.h"
#include "util/quote.h"

namespace checksum_submit {

namespace {

// The gateway export is read in pieces of this size.
constexpr std::size_t importChunk = 64 * 1024;
// Declarations imported in one transaction at most, and at least. Between the two the
// batch halves when a transaction held the database's write lock longer than
// `batchLockTarget` and doubles when it held it for less than half of that, so that the
// server's registrations, which wait for the lock, are never held up for long, on a fast
// disk or a slow one.
constexpr std::size_t largestBatch = 1000;
constexpr std::size_t smallestBatch = 50;
constexpr std::chrono::milliseconds batchLockTarget{10};
// The pause after each transaction. The server's writer, waiting for the lock, tries again
// every millisecond; without a pause the import would take the lock straight back.
constexpr std::chrono::milliseconds batchPause{3};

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

}  // namespace

int runImportSms(const ImportSmsSettings& settings) {
  auto file = RegularFile::open(settings.exportPath);
  if (!file.ok()) {
    return commandFailed(file.error());
  }
  std::vector<char> buffer(importChunk);
  // One clock for both readings, so a row refused in the check is skipped in the import.
  const std::int64_t now = unixNow();

  // First the whole export is checked and its other rows listed, so that an export with
  // faults imports nothing.
  std::size_t rejected = 0;
  const auto checked =
      readSmsExport(piecesOf(file.value(), buffer), now, [&](SmsExportRow&& row) -> Expected<void> {
        if (const auto* refused = std::get_if<RejectedRow>(&row)) {
          ++rejected;
          // The gateway's text, shown as it may go to a terminal.
          writeErr(terminalSafeText(settings.exportPath + ": wiersz " +
                                        std::to_string(refused->line) + ": " + refused->reason,
                                    LineFeeds::escaped) +
                   "\n");
        }
        return {};
      });
  if (!checked.ok()) {
    return commandFailed(settings.exportPath + ": " +
                         terminalSafeText(checked.error(), LineFeeds::escaped) +
                         "; nic nie zaimportowano");
  }
  if (rejected > 0 && !settings.skipInvalid) {
    return commandFailed("błędnych wierszy: " + std::to_string(rejected) +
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
  std::vector<SmsRegistration> batch;
  std::size_t batchSize = largestBatch;
  auto commitBatch = [&]() -> Expected<void> {
    const auto began = std::chrono::steady_clock::now();
    const auto added = store.value()->addSms(batch);
    if (!added.ok()) {
      return added.failure();
    }
    const auto held = std::chrono::steady_clock::now() - began;
    if (held > batchLockTarget) {
      batchSize = std::max(smallestBatch, batchSize / 2);
    } else if (held < batchLockTarget / 2) {
      batchSize = std::min(largestBatch, batchSize * 2);
    }
    counts.added += added.value().added;
    counts.alreadyPresent += added.value().alreadyPresent;
    batch.clear();
    std::this_thread::sleep_for(batchPause);
    return {};
  };
  auto imported =
      readSmsExport(piecesOf(file.value(), buffer), now, [&](SmsExportRow&& row) -> Expected<void> {
        if (auto* declaration = std::get_if<SmsRegistration>(&row)) {
          batch.push_back(std::move(*declaration));
          if (batch.size() >= batchSize) {
            return commitBatch();
          }
        }
        return {};
      });
  if (imported.ok()) {
    imported = commitBatch();
  }
  if (!imported.ok()) {
    return commandFailed(imported.error() + "; dodano dotąd: " + std::to_string(counts.added) +
                         " (ponowny import doda resztę)");
  }
  writeOut("Dodano zgłoszeń: " + std::to_string(counts.added) +
           ", już były w bazie: " + std::to_string(counts.alreadyPresent) +
           ", pominięto wierszy: " + std::to_string(rejected) + "\n");
  return 0;
}

}  // namespace checksum_submit
