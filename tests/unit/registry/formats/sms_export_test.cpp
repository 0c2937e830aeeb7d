/*
 * Tests readSmsExport, which pulls a CSV export from a source callback in pieces and finds its
 * columns by header name. It hands each row to a visitor callback as a SmsExportRow: either an
 * SmsRegistration or a RejectedRow holding the physical line number and a reason. A bad row is
 * listed and reading goes on. A bad header, an unclosed quote, bytes that are not UTF-8, or a
 * failing visitor end the whole read with an error. The import time passed in bounds which receipt
 * times are accepted.
 */
#include "registry/formats/sms_export.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace checksum_submit {
namespace {

const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";
// The import's own clock: 2026-03-28T12:00:00Z.
constexpr std::int64_t importedAt = 1774699200;

struct SmsImportPlan {
  std::vector<SmsRegistration> declarations;
  std::vector<RejectedRow> rejected;
};

// The rows of `csv`, handed over in pieces of 7 bytes.
Expected<SmsImportPlan> planSmsImport(const std::string& csv) {
  // Pieces of 7 bytes split rows and quoted fields across calls, so the reader's buffering is
  // exercised.
  constexpr std::size_t pieceSize = 7;
  std::size_t at = 0;
  SmsImportPlan plan;
  const auto read = readSmsExport(
      [&]() -> Expected<std::string_view> {
        // min keeps substr in range once the reading position passes the end; the empty piece that
        // follows marks the end of input.
        const std::string_view piece =
            std::string_view(csv).substr(std::min(at, csv.size()), pieceSize);
        at += pieceSize;
        return piece;
      },
      importedAt,
      [&](SmsExportRow&& row) -> Expected<void> {
        // The two alternatives of the row are sorted into the plan's two lists.
        if (auto* declaration = std::get_if<SmsRegistration>(&row)) {
          plan.declarations.push_back(std::move(*declaration));
        } else {
          plan.rejected.push_back(std::get<RejectedRow>(std::move(row)));
        }
        return {};
      });
  // Any failure, whether from the reader or from the visitor, replaces the plan.
  if (!read.ok()) {
    return read.failure();
  }
  return plan;
}

TEST(PlanSmsImport, TakesDeclarationsAndListsTheOtherRows) {
  const std::string csv =
      "received_at,sender,text\r\n"
      "2026-03-28T10:15:40Z,+48600100200,zglaszam 6b1f91dc plik " +
      sum +
      "\r\n"
      "2026-03-28T12:15:41+02:00, +48600100201 ,\" zglaszam 6b1f91dd plik " +
      sum +
      "\n\"\r\n"
      "2026-03-28T10:16:00Z,+48600100202,Dzień dobry\r\n"
      "2026-03-28,+48600100203,zglaszam 6b1f91dc plik " +
      sum +
      "\r\n"
      "2026-03-28T10:16:00Z,,zglaszam 6b1f91dc plik " +
      sum +
      "\r\n"
      "2026-03-28T10:16:00Z,+48600100204\r\n"
      "2026-03-28T10:16:00Z,+48600100205,\"a,b\",extra\r\n";
  const auto plan = planSmsImport(csv);
  ASSERT_TRUE(plan.ok()) << plan.error();
  const auto& declarations = plan.value().declarations;
  ASSERT_EQ(declarations.size(), 2u);
  EXPECT_EQ(declarations[0].checksum, sum);
  // 10:15:40Z is 1774692940. The hex word after "zglaszam" becomes declaredAt.
  EXPECT_EQ(declarations[0].receivedAt, 1774692940);
  EXPECT_EQ(declarations[0].declaredAt, 0x6b1f91dc);
  EXPECT_EQ(declarations[0].sender, "+48600100200");
  EXPECT_EQ(declarations[0].text, "zglaszam 6b1f91dc plik " + sum);
  // 12:15:41+02:00 is 10:15:41Z. The sender is trimmed, but the quoted text is kept exactly,
  // including its leading space and newline.
  EXPECT_EQ(declarations[1].receivedAt, 1774692941);
  EXPECT_EQ(declarations[1].declaredAt, 0x6b1f91dd);
  EXPECT_EQ(declarations[1].sender, "+48600100201");
  EXPECT_EQ(declarations[1].text, " zglaszam 6b1f91dd plik " + sum + "\n");

  const auto& rejected = plan.value().rejected;
  // Five rows are rejected: a text that is no declaration, a date with no time, an empty sender,
  // two fields against the header's three, and a row with one field too many.
  ASSERT_EQ(rejected.size(), 5u);
  EXPECT_EQ(rejected[0].line, 5u);
  EXPECT_EQ(rejected[0].reason, "to nie jest zgłoszenie: \"Dzień dobry\"");
  EXPECT_EQ(rejected[1].line, 6u);
  EXPECT_NE(rejected[1].reason.find("2026-03-28"), std::string::npos);
  EXPECT_EQ(rejected[2].line, 7u);
  EXPECT_EQ(rejected[2].reason, "brak nadawcy");
  EXPECT_EQ(rejected[3].line, 8u);
  EXPECT_EQ(rejected[3].reason, "pól: 2, a w nagłówku: 3");
  EXPECT_EQ(rejected[4].line, 9u);
}

// The source gives the whole CSV and then an empty piece. The visitor fails on the first row, so
// its error is returned and the second row is never visited.
TEST(PlanSmsImport, AFailingVisitStopsTheReading) {
  const std::string csv =
      "received_at,sender,text\n2026-03-28T10:15:40Z,x,y\n"
      "2026-03-28T10:15:41Z,x,y\n";
  std::size_t visited = 0;
  const auto read = readSmsExport(
      [&, done = false]() mutable -> Expected<std::string_view> {
        return std::exchange(done, true) ? std::string_view() : std::string_view(csv);
      },
      importedAt,
      [&](SmsExportRow&&) -> Expected<void> {
        ++visited;
        return Failure{"pełny dysk"};
      });
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "pełny dysk");
  EXPECT_EQ(visited, 1u);
}

// Columns are found by name in any order, and the unknown id column is ignored.
TEST(PlanSmsImport, FindsColumnsByName) {
  const auto plan = planSmsImport("id,text,sender,received_at\n7,zglaszam 1 plik " + sum +
                                  ",+48600100200,2026-03-28T10:15:40Z\n");
  ASSERT_TRUE(plan.ok()) << plan.error();
  ASSERT_EQ(plan.value().declarations.size(), 1u);
  EXPECT_EQ(plan.value().declarations[0].sender, "+48600100200");
  EXPECT_EQ(plan.value().declarations[0].declaredAt, 1);
}

// Receipt times are accepted from 2000 up to and including the import time, compared after the
// offset is applied, so 14:00+02:00 equals importedAt and is taken.
TEST(PlanSmsImport, LeavesOutTimesThatCannotBeTrue) {
  const std::string declaration = ",+48600100200,zglaszam 6b1f91dc plik " + sum + "\n";
  const struct {
    std::string receivedAt;
    std::string reason;  // empty: taken
  } cases[] = {
      {"2000-01-01T00:00:00Z", ""},
      {"2026-03-28T12:00:00Z", ""},
      {"2026-03-28T14:00:00+02:00", ""},
      {"1999-12-31T23:59:59Z", "czas odebrania 1999-12-31T23:59:59Z sprzed roku 2000"},
      {"1970-01-01T00:00:00Z", "czas odebrania 1970-01-01T00:00:00Z sprzed roku 2000"},
      {"2026-03-28T12:00:01Z",
       "czas odebrania 2026-03-28T12:00:01Z późniejszy niż import (2026-03-28T12:00:00Z)"},
      {"9999-12-31T23:59:59Z",
       "czas odebrania 9999-12-31T23:59:59Z późniejszy niż import (2026-03-28T12:00:00Z)"},
  };
  for (const auto& c : cases) {
    // declaration starts with a comma, so it follows the time directly.
    const auto plan = planSmsImport("received_at,sender,text\n" + c.receivedAt + declaration);
    ASSERT_TRUE(plan.ok()) << c.receivedAt;
    const auto& rejected = plan.value().rejected;
    EXPECT_EQ(plan.value().declarations.size(), c.reason.empty() ? 1u : 0u) << c.receivedAt;
    EXPECT_EQ(rejected.empty() ? "" : rejected[0].reason, c.reason) << c.receivedAt;
  }
}

// Quoted fields in reasons are cut at 120 characters with an ellipsis, and control bytes are shown
// as escapes.
TEST(PlanSmsImport, ShowsFieldsShortAndEscapedInTheList) {
  const struct {
    std::string row;
    std::string reason;
  } cases[] = {
      {"2026-03-28T10:15:40Z,x," + std::string(5000, 'y'),
       "to nie jest zgłoszenie: \"" + std::string(120, 'y') + "…\""},
      {std::string(100000, '9') + ",x,y",
       "czas \"" + std::string(120, '9') + "…\" nie ma postaci RRRR-MM-DDTgg:mm:ss ze strefą"},
      {"2026-03-28T10:15:40Z,x,\x1b[2J", R"(to nie jest zgłoszenie: "\x1b[2J")"},
  };
  for (const auto& c : cases) {
    const auto plan = planSmsImport("received_at,sender,text\n" + c.row);
    ASSERT_TRUE(plan.ok()) << c.reason;
    ASSERT_EQ(plan.value().rejected.size(), 1u) << c.reason;
    EXPECT_EQ(plan.value().rejected[0].reason, c.reason);
  }
}

// Length is counted in characters, not bytes, so the 10-character Polish name fits. A sender may
// have up to 20 characters as a number or 11 as a name. The declaration is 23 + 64 = 87
// characters, so padding to 640 is accepted and 641 is refused. Whitespace counts toward the
// length, and a row over 1 MiB is rejected as a row.
TEST(PlanSmsImport, LeavesOutWhatNoSmsCarries) {
  const std::string declaration = "zglaszam 6b1f91dc plik " + sum;
  const struct {
    std::string sender;
    std::string text;
    std::string reason;  // empty: taken
  } cases[] = {
      {"+48600100200", declaration, ""},
      {"+12345678901234567 9", declaration, ""},
      {"+48 600-100-200", declaration, ""},
      {"ZPX Info 11", declaration, ""},
      {"Żółć ęśąźń", declaration, ""},
      {"+123456789012345678901", declaration,
       "nadawca dłuższy niż 20 znaków (numer do 20, nazwa do 11): \"+123456789012345678901\""},
      {"ZPX Info 123", declaration,
       "nadawca dłuższy niż 11 znaków (numer do 20, nazwa do 11): \"ZPX Info 123\""},
      {std::string(200000, 'x'), declaration,
       "nadawca dłuższy niż 11 znaków (numer do 20, nazwa do 11): \"" + std::string(120, 'x') +
           "…\""},
      {"+48600100200", declaration + std::string(640 - declaration.size(), ' '), ""},
      {"+48600100200", declaration + std::string(641 - declaration.size(), ' '),
       "tekst dłuższy niż 640 znaków"},
      {"+48600100200", std::string(300, ' ') + declaration + std::string(300, '\t'),
       "tekst dłuższy niż 640 znaków"},
      {"+48600100200", declaration + std::string(1024 * 1024, ' '), "wiersz dłuższy niż 1 MiB"},
  };
  for (const auto& c : cases) {
    const auto plan = planSmsImport("received_at,sender,text\n2026-03-28T10:15:40Z,\"" + c.sender +
                                    "\",\"" + c.text + "\"\n2026-03-28T10:15:41Z,x,y\n");
    ASSERT_TRUE(plan.ok()) << c.reason;
    const auto& rejected = plan.value().rejected;
    if (c.reason.empty()) {
      ASSERT_EQ(plan.value().declarations.size(), 1u) << c.sender;
      EXPECT_EQ(rejected.size(), 1u) << c.sender;
      continue;
    }
    ASSERT_EQ(rejected.size(), 2u) << c.reason;
    EXPECT_EQ(rejected[0].line, 2u) << c.reason;
    EXPECT_EQ(rejected[0].reason, c.reason);
    // The row after it is read as usual.
    EXPECT_EQ(rejected[1].line, 3u) << c.reason;
  }
}

// These fail the whole read rather than a single row. Duplicate header names are found after
// trimming, so " id" repeats "id". Row-level failures name their line number.
TEST(PlanSmsImport, FailsForAnExportItCannotTrust) {
  const struct {
    std::string csv;
    std::string error;
  } cases[] = {
      {"", "brak nagłówka received_at,sender,text"},
      {"received_at,from,text\n", "nagłówek nie ma pola sender"},
      {"received_at,sender,text,sender\n", "nagłówek ma dwa pola \"sender\""},
      {"id,received_at,sender,text, id\n", "nagłówek ma dwa pola \"id\""},
      {"received_at,sender,text," + std::string(1024 * 1024, 'x') + "\n",
       "nagłówek dłuższy niż 1 MiB"},
      {"received_at,sender,text\n2026-03-28T10:15:40Z,x,\"zglaszam\n",
       "wiersz 2: niezamknięty cudzysłów"},
      {"received_at,sender,text\n2026-03-28T10:15:40Z,x,\xc0\xaf\n", "wiersz 2: bajty spoza UTF-8"},
  };
  for (const auto& c : cases) {
    const auto plan = planSmsImport(c.csv);
    ASSERT_FALSE(plan.ok()) << c.csv;
    EXPECT_EQ(plan.error(), c.error);
  }
}

}  // namespace
}  // namespace checksum_submit
