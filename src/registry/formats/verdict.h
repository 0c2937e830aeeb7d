#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "registry/store/registration.h"

namespace checksum_submit {

// receiptOnly: a valid receipt shows the registry took the checksum, and the database has no
// HTTPS registration as early; data was lost or the signing key leaked, which the jury must
// look into before anything else.
enum class Verdict { inTime, late, missing, receiptOnly };

// A receipt a contestant presented for the file's checksum.
struct ReceiptEvidence {
  std::string text;
  std::optional<std::int64_t> receivedAt;  // the time it is signed for; nothing: not valid
};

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
  std::optional<ReceiptEvidence> receipt = std::nullopt;
};

// A file's report with the verdict on it: what both the text and the JSON show.
struct FileVerdict {
  FileReport report;
  Verdict verdict = Verdict::missing;
};

// In time when a registration over either channel was received at or before `deadline`
// (the SMS gateway's time counts, not the time the contestant's phone wrote); late when
// there are only later ones; missing when there is none. A file that could not be read is
// missing: nothing shows it was registered. A valid receipt whose time no HTTPS
// registration at or before it matches makes it receiptOnly, whatever else there is.
FileVerdict judge(FileReport report, std::int64_t deadline);

// `report` with `received`, its checksum's SMS registrations in the order received, sorted
// in: the earliest whose time can be true at `now` as its sms, so that a 1970 or a future
// time neither counts nor hides a true one, and those whose time can't as implausibleSms.
FileReport withSms(FileReport report, std::vector<SmsRegistration> received, std::int64_t now);

}  // namespace checksum_submit
