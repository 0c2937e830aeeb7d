/*
 * Decides a file's verdict from its registrations and receipt, and attaches gateway SMS
 * registrations to a report.
 */
#include "registry/formats/verdict.h"

#include <utility>

#include "registry/formats/plausible_time.h"

namespace checksum_submit {

FileVerdict judge(FileReport report, std::int64_t deadline) {
  if (report.error.empty() && report.receipt && report.receipt->receivedAt &&
      (!report.https || report.https->receivedAt > *report.receipt->receivedAt)) {
    return {std::move(report), Verdict::receiptOnly};
  }
  if (!report.error.empty() || (!report.https && !report.sms)) {
    return {std::move(report), Verdict::missing};
  }
  // The deadline is inclusive, and either channel is enough: an HTTPS time of 100 with a deadline
  // of 100 is in time.
  const bool httpsInTime = report.https && report.https->receivedAt <= deadline;
  const bool smsInTime = report.sms && report.sms->receivedAt <= deadline;
  return {std::move(report), httpsInTime || smsInTime ? Verdict::inTime : Verdict::late};
}

FileReport withSms(FileReport report, std::vector<SmsRegistration> received, std::int64_t now) {
  for (SmsRegistration& sms : received) {
    if (!isPlausibleTime(sms.receivedAt, now)) {
      report.implausibleSms.push_back(std::move(sms));
    } else if (!report.sms) {
      report.sms = std::move(sms);
    }
  }
  return report;
}

}  // namespace checksum_submit
