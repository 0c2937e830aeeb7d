#include "registry/formats/verdict_text.h"

#include "registry/formats/iso_time.h"
#include "util/quote.h"
#include "util/text.h"
#include "util/utf8.h"

namespace checksum_submit {

namespace {

// A text from outside within its line, by the rule for a screen, and each byte that is not
// UTF-8 (a file name may hold any) as the \xNN quoting writes, so that the report is text
// whatever the name.
std::string shown(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = decodeUtf8(text).length;
    if (length == 0) {
      utf8 += "\\x";
      appendHexByte(utf8, static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
    } else {
      utf8 += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return terminalSafeText(utf8, LineFeeds::escaped);
}

std::string smsText(const SmsRegistration& sms) {
  return "odebrany " + formatUtcTime(sms.receivedAt) + ", wysłany " +
         formatUtcTime(sms.declaredAt) + ", nadawca " + shown(sms.sender);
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
  std::string out = shown(report.path) + "\n";
  if (!report.error.empty()) {
    return out + "  błąd: " + shown(report.error) + "\n  wynik: " + verdictText(judged.verdict) +
           "\n";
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
