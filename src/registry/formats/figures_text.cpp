/*
 * Builds the figures report as one string of labelled lines, with the deadline lines only when a
 * deadline is set, and passes the whole string through terminalSafeText at the end.
 */
#include "registry/formats/figures_text.h"

#include "registry/formats/iso_time.h"
#include "util/quote.h"

namespace checksum_submit {

namespace {

std::string timeOrNone(const std::optional<std::int64_t>& time) {
  return time ? formatIsoTime(*time) : "brak";
}

// Example: 3 and 4 give "HTTPS 3, SMS 4, razem 7" with its line end, so each caller adds only its
// label.
std::string splitText(std::int64_t https, std::int64_t sms) {
  return "HTTPS " + std::to_string(https) + ", SMS " + std::to_string(sms) + ", razem " +
         std::to_string(https + sms) + "\n";
}

}  // namespace

std::string statsText(const RegistryStats& stats) {
  std::string out = "Stan na " + formatIsoTime(stats.takenAt) + "\n";
  out += "  HTTPS: " + std::to_string(stats.https) + "\n";
  out += "  SMS: " + std::to_string(stats.sms) + "\n";
  out += "  razem: " + std::to_string(stats.https + stats.sms) + "\n";
  out += "  różnych sum kontrolnych: " + std::to_string(stats.distinctChecksums) + "\n";
  out += "  pierwsze zgłoszenie: " + timeOrNone(stats.firstReceivedAt) + "\n";
  out += "  ostatnie zgłoszenie: " + timeOrNone(stats.lastReceivedAt) + "\n";
  out += "  w ostatniej minucie: " + std::to_string(stats.lastMinute) + "\n";
  if (stats.deadline) {
    const DeadlineFigures& deadline = *stats.deadline;
    out += "  termin: " + formatIsoTime(deadline.at) + "\n";
    out += "  w terminie: " + splitText(deadline.https.inTime, deadline.sms.inTime);
    out += "  po terminie: " + splitText(deadline.https.late, deadline.sms.late);
  }
  out += "  zgłoszenia na minutę:\n";
  // Each minute's time comes from minuteAt with the index into perMinute, so the list follows that
  // vector's order.
  for (std::size_t i = 0; i < stats.perMinute.size(); ++i) {
    out += "    " + formatIsoTime(minuteAt(stats, i)) + ": " + std::to_string(stats.perMinute[i]) +
           "\n";
  }
  // Only numbers and our own times today; kept safe should a text from outside join them.
  return terminalSafeText(out);
}

}  // namespace checksum_submit
