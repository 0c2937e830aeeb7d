#include "registry/formats/verdict_text.h"

#include "registry/formats/iso_time.h"
#include "util/quote.h"

namespace checksum_submit {

namespace {

std::string smsText(const SmsRegistration& sms) {
  return "odebrany " + formatUtcTime(sms.receivedAt) + ", wysłany " +
         formatUtcTime(sms.declaredAt) + ", nadawca " +
         terminalSafeText(sms.sender, LineFeeds::escaped);
}

}  // namespace

std::string receiptOnlyAlert() {
  return "rejestr podpisał to zgłoszenie, a w bazie go nie ma: utracone dane albo wyciekł "
         "klucz podpisu; sprawdzić przed ogłoszeniem wyników";
}

std::string verdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::inTime:
      return "w terminie";
    case Verdict::late:
      return "po terminie";
    case Verdict::receiptOnly:
      return "potwierdzone pokwitowaniem, brak w bazie";
    case Verdict::missing:
      break;
  }
  return "brak zgłoszenia";
}

std::string fileVerdictText(const FileVerdict& judged) {
  const FileReport& report = judged.report;
  // Each text from outside shown within its line: a line feed in a file name can't start a
  // line of its own.
  std::string out = terminalSafeText(report.path, LineFeeds::escaped) + "\n";
  if (!report.error.empty()) {
    return out + "  błąd: " + terminalSafeText(report.error, LineFeeds::escaped) +
           "\n  wynik: " + verdictText(judged.verdict) + "\n";
  }
  out += "  sha256: " + report.checksum + "\n";
  out += "  HTTPS: ";
  if (report.https) {
    out += formatUtcTime(report.https->receivedAt) + ", adres " + report.https->client + "\n";
  } else {
    out += "brak\n";
  }
  out += "  SMS: " + (report.sms ? smsText(*report.sms) : "brak") + "\n";
  for (const SmsRegistration& sms : report.implausibleSms) {
    out += "  SMS o niemożliwym czasie, nie liczony (do oceny jury): " + smsText(sms) + "\n";
  }
  if (report.receipt) {
    out += "  pokwitowanie: " +
           (report.receipt->receivedAt ? "ważne, " + formatUtcTime(*report.receipt->receivedAt)
                                       : std::string("NIEWAŻNE, nie liczone")) +
           "\n";
  }
  if (judged.verdict == Verdict::receiptOnly) {
    // Loud: the registry signed what its database no longer holds.
    return out + "  wynik: !!! POTWIERDZONE POKWITOWANIEM, BRAK W BAZIE !!!\n  UWAGA: " +
           receiptOnlyAlert() + "\n";
  }
  return out + "  wynik: " + verdictText(judged.verdict) + "\n";
}

}  // namespace checksum_submit
