/*
 * Renders a judged file for the terminal in Polish: the path, then either the error or the
 * checksum and each channel's earliest registration with UTC times, then the verdict.
 */
#include "registry/verdict_text.h"

#include "registry/iso_time.h"
#include "util/quote.h"

namespace checksum_submit {

std::string verdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::inTime:
      return "w terminie";
    case Verdict::late:
      return "po terminie";
    case Verdict::missing:
      // Missing breaks out to the final return, which also covers any value outside the enum.
      break;
  }
  return "brak zgłoszenia";
}

std::string fileVerdictText(const FileVerdict& judged) {
  const FileReport& report = judged.report;
  std::string out = report.path + "\n";
  if (!report.error.empty()) {
    // With an error there is no checksum or registration to show, only the error and the verdict.
    return terminalSafeText(out + "  błąd: " + report.error +
                            "\n  wynik: " + verdictText(judged.verdict) + "\n");
  }
  out += "  sha256: " + report.checksum + "\n";
  out += "  HTTPS: ";
  if (report.https) {
    out += formatUtcTime(report.https->receivedAt) + ", adres " + report.https->client + "\n";
  } else {
    out += "brak\n";
  }
  out += "  SMS: ";
  if (report.sms) {
    out += "odebrany " + formatUtcTime(report.sms->receivedAt) + ", wysłany " +
           formatUtcTime(report.sms->declaredAt) + ", nadawca " + report.sms->sender + "\n";
  } else {
    out += "brak\n";
  }
  // The path, client address and sender are passed through terminalSafeText together with the rest
  // of the block.
  return terminalSafeText(out + "  wynik: " + verdictText(judged.verdict) + "\n");
}

}  // namespace checksum_submit
