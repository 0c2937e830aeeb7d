#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "registry/registration.h"

namespace checksum_submit {

enum class Verdict { inTime, late, missing };

// What verify found out about one solution file.
struct FileReport {
  std::string path;
  std::string error;  // why the file or the database could not be read; empty when fine
  std::string checksum;
  std::optional<HttpsRegistration> https;  // earliest over each channel
  std::optional<SmsRegistration> sms;
};

// In time when a registration over either channel was received at or before `deadline`
// (the SMS gateway's time counts, not the time the contestant's phone wrote); late when
// there are only later ones; missing when there is none. A file that could not be read is
// missing: nothing shows it was registered.
Verdict verdictOf(const FileReport& report, std::int64_t deadline);

// "w terminie", "po terminie", "brak zgłoszenia".
std::string verdictText(Verdict verdict);

// The report of one file for people: its path, then indented lines with the checksum, each
// channel's earliest registration and the verdict (or the error).
std::string reportText(const FileReport& report, std::int64_t deadline);

// All reports as one JSON document, ending with a line end.
std::string reportsJson(const std::vector<FileReport>& reports, std::int64_t deadline);

}  // namespace checksum_submit
