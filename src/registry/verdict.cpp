/*
 * Judges one file: a read error or no registration at all makes it missing; otherwise it is in
 * time if either channel's earliest receipt is no later than the deadline.
 */
#include "registry/verdict.h"

#include <utility>

namespace checksum_submit {

FileVerdict judge(FileReport report, std::int64_t deadline) {
  if (!report.error.empty() || (!report.https && !report.sms)) {
    return {std::move(report), Verdict::missing};
  }
  // The bound is inclusive: with deadline 100, HTTPS received at 100 is in time; SMS alone at 101
  // is late.
  const bool httpsInTime = report.https && report.https->receivedAt <= deadline;
  const bool smsInTime = report.sms && report.sms->receivedAt <= deadline;
  return {std::move(report), httpsInTime || smsInTime ? Verdict::inTime : Verdict::late};
}

}  // namespace checksum_submit
