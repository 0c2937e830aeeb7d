#include "registry/commands/verify_command.h"

#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "common/file_source.h"
#include "common/output.h"
#include "common/sha256.h"
#include "registry/commands/command_failure.h"
#include "registry/formats/verdict.h"
#include "registry/formats/verdict_json.h"
#include "registry/formats/verdict_text.h"
#include "registry/store/store.h"
#include "util/clock.h"
#include "util/quote.h"

namespace checksum_submit {

namespace {

// Larger solution files are refused rather than read into memory: a file of this size is
// no longer what verify is for.
constexpr std::int64_t maxSolutionSize = 64 * 1024 * 1024;

// What the store holds for the solution at `path`: its checksum and the earliest
// registration of each channel, SMS times judged at `now`, or why it could not be read.
FileReport examine(Store& store, const std::string& path, std::int64_t now) {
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
  auto sms = store.smsRegistrations(report.checksum);
  if (!https.ok() || !sms.ok()) {
    report.error = !https.ok() ? https.error() : sms.error();
    return report;
  }
  report.https = https.value();
  return withSms(std::move(report), std::move(sms.value()), now);
}

}  // namespace

int runVerify(const VerifySettings& settings) {
  auto store = Store::open(settings.database, StoreUse::reading);
  if (!store.ok()) {
    return commandFailed(store.error());
  }
  // One clock for the whole run, so every file is judged against the same moment.
  const std::int64_t now = unixNow();
  std::vector<FileVerdict> verdicts;
  bool allInTime = true;
  for (const std::string& path : settings.solutions) {
    verdicts.push_back(judge(examine(*store.value(), path, now), settings.deadline));
    allInTime = allInTime && verdicts.back().verdict == Verdict::inTime;
    if (!settings.json) {
      writeOut(fileVerdictText(verdicts.back()));
    }
  }
  if (settings.json) {
    // On a terminal the characters that reorder or hide text are written as JSON escapes,
    // as export writes them; the document reads the same.
    const std::string document = verdictsJson(verdicts, settings.deadline);
    writeOut(::isatty(STDOUT_FILENO) == 1 ? terminalSafeText(document) : document);
  }
  return allInTime ? 0 : 1;
}

}  // namespace checksum_submit
