#include "registry/commands.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <variant>
#include <vector>

#include "common/file_source.h"
#include "common/output.h"
#include "common/sha256.h"
#include "registry/csv.h"
#include "registry/iso_time.h"
#include "registry/json_text.h"
#include "registry/sms_import.h"
#include "registry/stats.h"
#include "registry/stats_json.h"
#include "registry/stats_text.h"
#include "registry/store.h"
#include "registry/verdict.h"
#include "registry/verdict_json.h"
#include "registry/verdict_text.h"
#include "util/clock.h"
#include "util/quote.h"

namespace checksum_submit {

namespace {

// Larger solution files are refused rather than read into memory: a file of this size is
// no longer what verify is for.
constexpr std::int64_t maxSolutionSize = 64 * 1024 * 1024;
// Export output is handed to the system in pieces of about this size.
constexpr std::size_t outputChunk = 64 * 1024;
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
      return Failure{n.error()};
    }
    return std::string_view(buffer.data(), n.value());
  };
}

int fail(const std::string& text) {
  writeErr("checksum-registry: " + text + "\n");
  return 1;
}

FileReport examine(Store& store, const std::string& path) {
  FileReport report{path, "", "", std::nullopt, std::nullopt};
  auto file = RegularFile::open(path);
  if (!file.ok()) {
    report.error = file.error();
    return report;
  }
  const auto bytes = file.value().readAll(maxSolutionSize);
  if (!bytes.ok()) {
    report.error = bytes.error();
    return report;
  }
  report.checksum = sha256Hex(bytes.value());
  auto https = store.earliestHttps(report.checksum);
  auto sms = store.earliestSms(report.checksum);
  if (!https.ok() || !sms.ok()) {
    report.error = !https.ok() ? https.error() : sms.error();
    return report;
  }
  report.https = https.value();
  report.sms = sms.value();
  return report;
}

std::string csvRow(const StoredRegistration& row) {
  return row.channel + "," + formatIsoTime(row.receivedAt) + "," + row.checksum + "," +
         spreadsheetSafeCsvField(row.client) + "," + spreadsheetSafeCsvField(row.sender) + "," +
         (row.declaredAt ? formatIsoTime(*row.declaredAt) : std::string()) + "," +
         spreadsheetSafeCsvField(row.text) + "\n";
}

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

int runImportSms(const ImportSmsSettings& settings) {
  auto file = RegularFile::open(settings.exportPath);
  if (!file.ok()) {
    return fail(file.error());
  }
  std::vector<char> buffer(importChunk);

  // First the whole export is checked and its other rows listed, so that an export with
  // faults imports nothing.
  std::size_t rejected = 0;
  const auto checked =
      readSmsExport(piecesOf(file.value(), buffer), [&](SmsExportRow&& row) -> Expected<void> {
        if (const auto* refused = std::get_if<RejectedRow>(&row)) {
          ++rejected;
          // The gateway's text, shown as it may go to a terminal.
          writeErr(terminalSafeText(settings.exportPath + ": wiersz " +
                                    std::to_string(refused->line) + ": " + refused->reason) +
                   "\n");
        }
        return {};
      });
  if (!checked.ok()) {
    return fail(settings.exportPath + ": " + terminalSafeText(checked.error()) +
                "; nic nie zaimportowano");
  }
  if (rejected > 0 && !settings.skipInvalid) {
    return fail("błędnych wierszy: " + std::to_string(rejected) +
                "; nic nie zaimportowano (--skip-invalid pomija błędne wiersze)");
  }

  auto store = Store::open(settings.database, StoreUse::writing);
  if (!store.ok()) {
    return fail(store.error());
  }
  // Then it is read again and imported in short transactions.
  if (auto rewound = file.value().rewind(); !rewound.ok()) {
    return fail(rewound.error() + "; nic nie zaimportowano");
  }
  SmsImportCounts counts;
  std::vector<SmsRegistration> batch;
  std::size_t batchSize = largestBatch;
  auto commitBatch = [&]() -> Expected<void> {
    const auto began = std::chrono::steady_clock::now();
    const auto added = store.value()->addSms(batch);
    if (!added.ok()) {
      return Failure{added.error()};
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
      readSmsExport(piecesOf(file.value(), buffer), [&](SmsExportRow&& row) -> Expected<void> {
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
    return fail(imported.error() + "; dodano dotąd: " + std::to_string(counts.added) +
                " (ponowny import doda resztę)");
  }
  writeOut("Dodano zgłoszeń: " + std::to_string(counts.added) +
           ", już były w bazie: " + std::to_string(counts.alreadyPresent) +
           ", pominięto wierszy: " + std::to_string(rejected) + "\n");
  return 0;
}

int runVerify(const VerifySettings& settings) {
  auto store = Store::open(settings.database, StoreUse::reading);
  if (!store.ok()) {
    return fail(store.error());
  }
  std::vector<FileVerdict> verdicts;
  bool allInTime = true;
  for (const std::string& path : settings.solutions) {
    verdicts.push_back(judge(examine(*store.value(), path), settings.deadline));
    allInTime = allInTime && verdicts.back().verdict == Verdict::inTime;
    if (!settings.json) {
      writeOut(fileVerdictText(verdicts.back()));
    }
  }
  if (settings.json) {
    writeOut(verdictsJson(verdicts, settings.deadline));
  }
  return allInTime ? 0 : 1;
}

int runExport(const ExportSettings& settings) {
  auto store = Store::open(settings.database, StoreUse::reading);
  if (!store.ok()) {
    return fail(store.error());
  }
  std::string pending =
      settings.json ? "[" : "channel,received_at,sha256,client,sender,declared_at,text\n";
  bool first = true;
  const auto count = store.value()->forEach([&](const StoredRegistration& row) {
    if (settings.json) {
      pending += (first ? "\n" : ",\n") + jsonRow(row);
      first = false;
    } else {
      pending += csvRow(row);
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
    return fail(count.error());
  }
  return 0;
}

int runStats(const StatsSettings& settings) {
  auto store = Store::open(settings.database, StoreUse::reading);
  if (!store.ok()) {
    return fail(store.error());
  }
  const auto stats = readStats(*store.value(), unixNow(), statsMinutes, 0, std::nullopt);
  if (!stats.ok()) {
    return fail(stats.error());
  }
  writeOut(settings.json ? jsonLine(statsJson(stats.value())) + "\n" : statsText(stats.value()));
  return 0;
}

}  // namespace checksum_submit
