/*
 * Checks verdictsJson, which writes one JSON object: the deadline as an ISO UTC time, then a files
 * array with each file's object on a line of its own. A readable file lists its path, checksum,
 * HTTPS and SMS registrations (or null) and the verdict text. A file with an error lists its error
 * in place of the checksum and channels. Strings are JSON-escaped, invalid UTF-8 becomes U+FFFD
 * for each byte, and a path_hex field appears beside such a path. The verdict is printed as given
 * in the FileVerdict, not worked out here.
 */
#include "registry/formats/verdict_json.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

constexpr std::int64_t deadline = 1774699200;  // 2026-03-28T12:00:00Z
const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";
// U+FFFD in UTF-8, which stands for each byte that is not UTF-8.
const std::string bad = "\xEF\xBF\xBD";

TEST(VerdictsJson, IsOneDocumentWithAFileOnEachLine) {
  // Received exactly at the deadline, so received_at prints the same time as the deadline; the
  // address comes out as the client field.
  const FileVerdict https{
      {"rozw.cpp", "", sum, HttpsRegistration{sum, deadline, "203.0.113.5"}, std::nullopt},
      Verdict::inTime};
  const FileVerdict sms{{"zgł.cpp", "", sum, std::nullopt,
                         SmsRegistration{sum, deadline + 1, deadline - 30, "+48\x01\xff", ""}},
                        Verdict::late};
  // Quotes, backslashes and control characters escaped; a broken UTF-8 sequence gives one
  // U+FFFD for each of its bytes, and the path's bytes are given exactly beside it.
  const FileVerdict odd{{"a\"b\\\n\xff\xe2\x82z.cpp", "open: x", "", std::nullopt, std::nullopt},
                        Verdict::missing};
  // Every file line but the last ends with a comma, and the closing bracket sits on a line of its
  // own after the final newline.
  EXPECT_EQ(verdictsJson({https, sms, odd}, deadline),
            "{\"deadline\":\"2026-03-28T12:00:00Z\",\"files\":[\n"
            "{\"path\":\"rozw.cpp\",\"sha256\":\"" +
                sum +
                "\",\"https\":{\"received_at\":\"2026-03-28T12:00:00Z\","
                "\"client\":\"203.0.113.5\"},\"sms\":null,\"verdict\":\"w terminie\"},\n"
                "{\"path\":\"zgł.cpp\",\"sha256\":\"" +
                sum +
                "\",\"https\":null,\"sms\":{\"received_at\":\"2026-03-28T12:00:01Z\","
                "\"declared_at\":\"2026-03-28T11:59:30Z\",\"sender\":\"+48\\u0001" +
                bad +
                "\"},\"verdict\":\"po terminie\"},\n"
                "{\"path\":\"a\\\"b\\\\\\n" +
                bad + bad + bad +
                "z.cpp\",\"path_hex\":\"6122625c0affe2827a2e637070\",\"error\":\"open: "
                "x\",\"verdict\":\"brak zgłoszenia\"}\n"
                "]}\n");
  // With no files the array still opens with a newline, so the brackets land on separate lines.
  EXPECT_EQ(verdictsJson({}, deadline), "{\"deadline\":\"2026-03-28T12:00:00Z\",\"files\":[\n]}\n");
}

TEST(VerdictsJson, ListsSmsTimesThatCannotBeTrueForTheJury) {
  FileVerdict flagged{{"rozw.cpp", "", sum, std::nullopt, std::nullopt}, Verdict::missing};
  // A receive time of 0 is printed as the epoch inside sms_implausible_time, while sms stays null;
  // the first test shows that the field is left out when the list is empty.
  flagged.report.implausibleSms = {SmsRegistration{sum, 0, deadline - 30, "+48\x01", ""}};
  EXPECT_EQ(verdictsJson({flagged}, deadline),
            "{\"deadline\":\"2026-03-28T12:00:00Z\",\"files\":[\n"
            "{\"path\":\"rozw.cpp\",\"sha256\":\"" +
                sum +
                "\",\"https\":null,\"sms\":null,\"sms_implausible_time\":[{\"received_at\":"
                "\"1970-01-01T00:00:00Z\",\"declared_at\":\"2026-03-28T11:59:30Z\","
                "\"sender\":\"+48\\u0001\"}],\"verdict\":\"brak zgłoszenia\"}\n"
                "]}\n");
}

}  // namespace
}  // namespace checksum_submit
