#include "registry/commands/verify_command.h"

#include <unistd.h>

#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_source.h"
#include "common/output.h"
#include "registry/commands/command_failure.h"
#include "registry/commands/seal_files.h"
#include "registry/commands/solution_checksum.h"
#include "registry/formats/receipt.h"
#include "registry/formats/seal_difference.h"
#include "registry/formats/verdict.h"
#include "registry/formats/verdict_json.h"
#include "registry/formats/verdict_text.h"
#include "registry/store/store.h"
#include "util/clock.h"
#include "util/quote.h"
#include "util/text.h"

namespace checksum_submit {

namespace {

// A receipts file beyond this is not one a jury collected by hand.
constexpr std::int64_t maxReceiptsSize = 16 * 1024 * 1024;

// What the store holds for `report`'s checksum: the earliest registration of each channel,
// SMS times judged at `now`, or why it could not be read.
FileReport lookUp(Store& store, FileReport report, std::int64_t now) {
  auto https = store.earliestHttps(report.checksum);
  auto sms = store.smsRegistrations(report.checksum);
  if (!https.ok() || !sms.ok()) {
    report.error = !https.ok() ? https.error() : sms.error();
    return report;
  }
  report.https = https.value();
  return withSms(std::move(report), std::move(sms.value()), now);
}

// The report on the solution at `path` (its checksum, or why it could not be read).
FileReport examine(Store& store, const std::string& path, std::int64_t now) {
  FileReport report{path, "", "", std::nullopt, std::nullopt};
  const auto checksum = fileChecksum(path);
  if (!checksum.ok()) {
    report.error = checksum.error();
    return report;
  }
  report.checksum = checksum.value();
  return lookUp(store, std::move(report), now);
}

// The report on one line of the receipts file, number `number`: "FILE-OR-CHECKSUM RECEIPT",
// split before the answer's "Pokwitowanie:" when the line has it, else at its last blank, so a
// file name may hold blanks; the receipt checked with `key`.
FileReport examineReceipt(Store& store, std::string_view line, std::size_t number,
                          const PublicKey& key, std::int64_t now) {
  line = trimBlanks(line);
  const auto label = line.find(" Pokwitowanie:");
  const auto blank = label != line.npos ? label : line.find_last_of(" \t");
  const std::string name(trimBlanks(line.substr(0, blank == line.npos ? 0 : blank)));
  FileReport report{name, "", "", std::nullopt, std::nullopt};
  if (blank == line.npos || name.empty()) {
    report.path = std::string(line);
    report.error = "wiersz " + std::to_string(number) +
                   " pliku pokwitowań: oczekiwano \"PLIK-ALBO-SUMA POKWITOWANIE\"";
    return report;
  }
  const auto checksum = solutionChecksum(name);
  if (!checksum.ok()) {
    report.error = checksum.error();
    return report;
  }
  report.checksum = checksum.value();
  const std::string text = receiptTextOf(line.substr(blank + 1));
  report.receipt = ReceiptEvidence{text, checkReceipt(key, report.checksum, text)};
  return lookUp(store, std::move(report), now);
}

// The receipts file's reports, one per line that is not blank; or why it can't be read.
Expected<std::vector<FileReport>> examineReceipts(Store& store, const VerifySettings& settings,
                                                  std::int64_t now) {
  auto file = RegularFile::open(settings.receipts);
  if (!file.ok()) {
    return file.failure();
  }
  const auto bytes = file.value().readAll(maxReceiptsSize);
  if (!bytes.ok()) {
    return bytes.failure();
  }
  std::vector<FileReport> reports;
  std::string_view rest = bytes.value();
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == rest.npos ? rest.size() : end + 1);
    if (!trimBlanks(line).empty()) {
      reports.push_back(examineReceipt(store, line, number, *settings.publicKey, now));
    }
  }
  return reports;
}

// Compares the database with the seal at `path` and reports each registration changed, added
// or missing since: exit status 0 when there is none, 1 otherwise.
int verifySeal(Store& store, const std::string& path) {
  const auto seal = readSeal(path);
  if (!seal.ok()) {
    return commandFailed(seal.error());
  }
  // Checked with its own key: a seal altered since it was written is no measure of the database.
  if (const std::string problem = sealProblem(seal.value(), seal.value().key); !problem.empty()) {
    return commandFailed(path + ": pieczęć NIEWAŻNA: " + problem);
  }
  const auto current = currentSealList(store);
  if (!current.ok()) {
    return commandFailed(current.error());
  }
  const SealDifference difference = sealDifference(seal.value().list, current.value());
  std::string report =
      path + "\n  sha256: " + seal.value().digest +
      "\n  zgłoszeń w pieczęci: " + std::to_string(sealLineCount(seal.value().list)) +
      "\n  zgłoszeń w bazie: " + std::to_string(sealLineCount(current.value())) + "\n";
  for (const auto& [sealed, now] : difference.changed) {
    report += "  ZMIENIONE: " + sealed + " -> " + now + "\n";
  }
  for (const std::string& line : difference.added) {
    report += "  DODANE: " + line + "\n";
  }
  for (const std::string& line : difference.missing) {
    report += "  BRAKUJĄCE: " + line + "\n";
  }
  // The seal's lines come from a file anyone may have handed over: shown as outside text.
  if (difference.none()) {
    writeOut(terminalSafeText(report + "  wynik: baza zgodna z pieczęcią\n"));
    return 0;
  }
  writeOut(terminalSafeText(report) + "  wynik: !!! BAZA RÓŻNI SIĘ OD PIECZĘCI !!! (zmienione: " +
           std::to_string(difference.changed.size()) +
           ", dodane: " + std::to_string(difference.added.size()) +
           ", brakujące: " + std::to_string(difference.missing.size()) + ")\n");
  return 1;
}

}  // namespace

int runVerify(const VerifySettings& settings) {
  auto store = Store::open(settings.database, StoreUse::reading);
  if (!store.ok()) {
    return commandFailed(store.error());
  }
  if (!settings.seal.empty()) {
    return verifySeal(*store.value(), settings.seal);
  }
  // One clock for the whole run, so every file is judged against the same moment.
  const std::int64_t now = unixNow();
  std::vector<FileReport> reports;
  for (const std::string& path : settings.solutions) {
    reports.push_back(examine(*store.value(), path, now));
  }
  if (!settings.receipts.empty()) {
    auto presented = examineReceipts(*store.value(), settings, now);
    if (!presented.ok()) {
      return commandFailed(presented.error());
    }
    std::move(presented.value().begin(), presented.value().end(), std::back_inserter(reports));
  }
  std::vector<FileVerdict> verdicts;
  bool allInTime = true;
  for (FileReport& report : reports) {
    verdicts.push_back(judge(std::move(report), settings.deadline));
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
