#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// A file's report with the verdict on it: what both the text and the JSON show.
struct FileVerdict {
  FileReport report;
  Verdict verdict = Verdict::missing;
};

// In time when a registration over either channel was received at or before `deadline`
// (the SMS gateway's time counts, not the time the contestant's phone wrote); late when
// there are only later ones; missing when there is none. A file that could not be read is
// missing: nothing shows it was registered.
FileVerdict judge(FileReport report, std::int64_t deadline);

}  // namespace checksum_submit
