#include "registry/formats/verdict_json.h"

#include "registry/formats/iso_time.h"
#include "registry/formats/json_text.h"
#include "registry/formats/verdict_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace checksum_submit {

namespace {

JsonValue httpsJson(const std::optional<HttpsRegistration>& https) {
  if (!https) {
    return nullptr;
  }
  return {{"received_at", formatIsoTime(https->receivedAt)}, {"client", jsonString(https->client)}};
}

JsonValue smsJson(const SmsRegistration& sms) {
  return {{"received_at", formatIsoTime(sms.receivedAt)},
          {"declared_at", formatIsoTime(sms.declaredAt)},
          {"sender", jsonString(sms.sender)}};
}

JsonValue fileJson(const FileVerdict& judged) {
  const FileReport& report = judged.report;
  JsonValue file = {{"path", jsonString(report.path)}};
  if (!isValidUtf8(report.path)) {
    // The text above stands for each byte that is not UTF-8 with U+FFFD, which finds no
    // file; the bytes themselves, in hexadecimal, do.
    std::string hex;
    for (const char byte : report.path) {
      appendHexByte(hex, static_cast<unsigned char>(byte));
    }
    file["path_hex"] = hex;
  }
  if (!report.error.empty()) {
    file["error"] = jsonString(report.error);
  } else {
    file["sha256"] = report.checksum;
    file["https"] = httpsJson(report.https);
    file["sms"] = report.sms ? smsJson(*report.sms) : nullptr;
    // SMS whose gateway time can't be true, for the jury; only where there are some, so the
    // usual document stays as it was.
    for (const SmsRegistration& sms : report.implausibleSms) {
      file["sms_implausible_time"].push_back(smsJson(sms));
    }
  }
  if (report.receipt) {
    file["receipt"] = {{"text", jsonString(report.receipt->text)},
                       {"valid", report.receipt->receivedAt.has_value()}};
    if (report.receipt->receivedAt) {
      file["receipt"]["received_at"] = formatIsoTime(*report.receipt->receivedAt);
    }
  }
  file["verdict"] = verdictText(judged.verdict);
  if (judged.verdict == Verdict::receiptOnly) {
    file["alert"] = receiptOnlyAlert();
  }
  return file;
}

}  // namespace

std::string verdictsJson(const std::vector<FileVerdict>& verdicts, std::int64_t deadline) {
  // Written as the frame around one line per file, so the document also suits tools that
  // read lines.
  std::string out = R"({"deadline":)" + jsonLine(formatIsoTime(deadline)) + R"(,"files":[)";
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += jsonLine(fileJson(verdicts[i]));
  }
  return out + "\n]}\n";
}

}  // namespace checksum_submit
