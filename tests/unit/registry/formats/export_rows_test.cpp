#include "registry/formats/export_rows.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

constexpr std::int64_t noon = 1774699200;  // 2026-03-28T12:00:00Z
const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";

TEST(ExportRows, EachChannelWithItsOwnFields) {
  struct Case {
    StoredRegistration row;
    std::string csv;
    std::string json;
  };
  const Case cases[] = {
      {{"https", sum, noon, "203.0.113.5", "", {}, ""},
       "https,2026-03-28T12:00:00Z," + sum + ",203.0.113.5,,,",
       R"({"channel":"https","received_at":"2026-03-28T12:00:00Z","sha256":")" + sum +
           R"(","client":"203.0.113.5"})"},
      // A sender's formula is kept from a spreadsheet, a phone number left as it is; a byte
      // that is not UTF-8 can't go into JSON as it is.
      {{"sms", sum, noon + 61, "", "+48600100200", noon - 5, "=HYPERLINK(\"x\")\xff"},
       "sms,2026-03-28T12:01:01Z," + sum +
           ",,+48600100200,2026-03-28T11:59:55Z,"
           "\"'=HYPERLINK(\"\"x\"\")\xff\"",
       R"({"channel":"sms","received_at":"2026-03-28T12:01:01Z","sha256":")" + sum +
           R"(","sender":"+48600100200","declared_at":"2026-03-28T11:59:55Z",)"
           R"("text":"=HYPERLINK(\"x\"))"
           "\xEF\xBF\xBD"
           R"("})"},
      // Rows of old databases have no declared time.
      {{"sms", sum, noon, "", "=1+1", {}, "tekst"},
       "sms,2026-03-28T12:00:00Z," + sum + ",,'=1+1,,tekst",
       R"({"channel":"sms","received_at":"2026-03-28T12:00:00Z","sha256":")" + sum +
           R"(","sender":"=1+1","text":"tekst"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exportCsvRow(c.row), c.csv) << c.row.sender;
    EXPECT_EQ(exportJsonRow(c.row), c.json) << c.row.sender;
  }
}

}  // namespace
}  // namespace checksum_submit
