#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "registry/store/registration.h"

namespace checksum_submit {

enum class Verdict { inTime, late, missing };

// What verify found out about one solution file.
struct FileReport {
  std::string path;
  std::string error;  // why the file or the database could not be read; empty when fine
  std::string checksum;
  std::optional<HttpsRegistration> https;  // earliest over each channel
  std::optional<SmsRegistration> sms;      // of those whose time can be true
  // SMS registrations whose gateway time can't be true (isPlausibleTime): shown to the
  // jury, never counted.
  std::vector<SmsRegistration> implausibleSms = {};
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

// `report` with `received`, its checksum's SMS registrations in the order received, sorted
// in: the earliest whose time can be true at `now` as its sms, so that a 1970 or a future
// time neither counts nor hides a true one, and those whose time can't as implausibleSms.
FileReport withSms(FileReport report, std::vector<SmsRegistration> received, std::int64_t now);

}  // namespace checksum_submit
