#include "registry/verify.h"

#include <cstdint>
#include <vector>

#include "common/file_source.h"
#include "common/output.h"
#include "common/sha256.h"
#include "registry/command_failure.h"
#include "registry/store.h"
#include "registry/verdict.h"
#include "registry/verdict_json.h"
#include "registry/verdict_text.h"

namespace checksum_submit {

namespace {

// Larger solution files are refused rather than read into memory: a file of this size is
// no longer what verify is for.
constexpr std::int64_t maxSolutionSize = 64 * 1024 * 1024;

// What the store holds for the solution at `path`: its checksum and the earliest
// registration of each channel, or why it could not be read.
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

}  // namespace

int runVerify(const VerifySettings& settings) {
  auto store = Store::open(settings.database, StoreUse::reading);
  if (!store.ok()) {
    return commandFailed(store.error());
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

}  // namespace checksum_submit
