#include "registry/verdict.h"

#include "registry/iso_time.h"
#include "registry/json_text.h"

namespace checksum_submit {

Verdict verdictOf(const FileReport& report, std::int64_t deadline) {
  if (!report.error.empty() || (!report.https && !report.sms)) {
    return Verdict::missing;
  }
  const bool httpsInTime = report.https && report.https->receivedAt <= deadline;
  const bool smsInTime = report.sms && report.sms->receivedAt <= deadline;
  return httpsInTime || smsInTime ? Verdict::inTime : Verdict::late;
}

std::string verdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::inTime:
      return "w terminie";
    case Verdict::late:
      return "po terminie";
    case Verdict::missing:
      break;
  }
  return "brak zgłoszenia";
}

std::string reportText(const FileReport& report, std::int64_t deadline) {
  std::string out = report.path + "\n";
  if (!report.error.empty()) {
    return out + "  błąd: " + report.error +
           "\n  wynik: " + verdictText(verdictOf(report, deadline)) + "\n";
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
  return out + "  wynik: " + verdictText(verdictOf(report, deadline)) + "\n";
}

std::string reportsJson(const std::vector<FileReport>& reports, std::int64_t deadline) {
  std::string out = "{\"deadline\":" + jsonString(formatIsoTime(deadline)) + ",\"files\":[";
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const FileReport& report = reports[i];
    out += i == 0 ? "\n" : ",\n";
    out += "{\"path\":" + jsonString(report.path);
    if (!report.error.empty()) {
      out += ",\"error\":" + jsonString(report.error);
    } else {
      out += ",\"sha256\":" + jsonString(report.checksum) + ",\"https\":";
      out += report.https
                 ? "{\"received_at\":" + jsonString(formatIsoTime(report.https->receivedAt)) +
                       ",\"client\":" + jsonString(report.https->client) + "}"
                 : "null";
      out += ",\"sms\":";
      out += report.sms
                 ? "{\"received_at\":" + jsonString(formatIsoTime(report.sms->receivedAt)) +
                       ",\"declared_at\":" + jsonString(formatIsoTime(report.sms->declaredAt)) +
                       ",\"sender\":" + jsonString(report.sms->sender) + "}"
                 : "null";
    }
    out += ",\"verdict\":" + jsonString(verdictText(verdictOf(report, deadline))) + "}";
  }
  return out + "\n]}\n";
}

}  // namespace checksum_submit
