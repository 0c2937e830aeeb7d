#include "registry/commands.h"

#include "common/file_source.h"
#include "common/output.h"
#include "common/sha256.h"
#include "registry/csv.h"
#include "registry/iso_time.h"
#include "registry/json_text.h"
#include "registry/sms_import.h"
#include "registry/store.h"
#include "registry/verdict.h"
#include "registry/verdict_json.h"
#include "registry/verdict_text.h"

namespace checksum_submit {

namespace {

// Larger files are refused rather than read into memory: a gateway export or a solution
// of this size is no longer what these commands are for.
constexpr std::int64_t maxInputSize = 64 * 1024 * 1024;
// Export output is handed to the system in pieces of about this size.
constexpr std::size_t outputChunk = 64 * 1024;

Expected<std::string> readBounded(const std::string& path) {
  const auto size = statSize(path);
  if (!size.ok()) {
    return Failure{size.error()};
  }
  if (size.value() > maxInputSize) {
    return Failure{path + ": plik jest większy niż " + std::to_string(maxInputSize) + " B"};
  }
  auto contents = readFile(path, maxInputSize);
  if (!contents.ok()) {
    return Failure{contents.error()};
  }
  if (contents.value().truncated || contents.value().bytes.size() > maxInputSize) {
    return Failure{path + ": plik jest większy niż " + std::to_string(maxInputSize) + " B"};
  }
  return std::move(contents.value().bytes);
}

int fail(const std::string& text) {
  writeErr("checksum-registry: " + text + "\n");
  return 1;
}

FileReport examine(Store& store, const std::string& path) {
  FileReport report{path, "", "", std::nullopt, std::nullopt};
  const auto bytes = readBounded(path);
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
         csvField(row.client) + "," + csvField(row.sender) + "," +
         (row.declaredAt ? formatIsoTime(*row.declaredAt) : std::string()) + "\n";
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
  }
  return jsonLine(out);
}

}  // namespace

int runImportSms(const ImportSmsSettings& settings) {
  const auto text = readBounded(settings.exportPath);
  if (!text.ok()) {
    return fail(text.error());
  }
  const auto plan = planSmsImport(text.value());
  if (!plan.ok()) {
    return fail(settings.exportPath + ": " + plan.error() + "; nic nie zaimportowano");
  }
  std::string listing;
  for (const RejectedRow& row : plan.value().rejected) {
    listing +=
        settings.exportPath + ": wiersz " + std::to_string(row.line) + ": " + row.reason + "\n";
  }
  writeErr(listing);
  if (!plan.value().rejected.empty() && !settings.skipInvalid) {
    return fail("błędnych wierszy: " + std::to_string(plan.value().rejected.size()) +
                "; nic nie zaimportowano (--skip-invalid pomija błędne wiersze)");
  }
  auto store = Store::open(settings.database, true);
  if (!store.ok()) {
    return fail(store.error());
  }
  const auto counts = store.value()->addSms(plan.value().declarations);
  if (!counts.ok()) {
    return fail(counts.error() + "; nic nie zaimportowano");
  }
  writeOut("Dodano zgłoszeń: " + std::to_string(counts.value().added) +
           ", już były w bazie: " + std::to_string(counts.value().alreadyPresent) +
           ", pominięto wierszy: " + std::to_string(plan.value().rejected.size()) + "\n");
  return 0;
}

int runVerify(const VerifySettings& settings) {
  auto store = Store::open(settings.database, false);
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
  auto store = Store::open(settings.database, false);
  if (!store.ok()) {
    return fail(store.error());
  }
  std::string pending =
      settings.json ? "[" : "channel,received_at,sha256,client,sender,declared_at\n";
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

}  // namespace checksum_submit
