/*
 * Tests the streaming CsvReader through a parseCsv helper that feeds each text whole and in small
 * pieces, and requires the same records or the same error. Beyond RFC 4180 reading with line
 * numbers, it covers the per-record byte limit, faults found only at the end of input, and the
 * writers csvField and spreadsheetSafeCsvField. feed takes the pieces in order and adds records to
 * one vector; finish is called once, after the last piece.
 */
#include "registry/formats/csv.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

using Fields = std::vector<std::string>;

// Sizes of the pieces the text is handed over in: every boundary a piece can cut (inside a
// UTF-8 character, a byte-order mark, a CRLF, a doubled quote) and the whole text at once.
constexpr std::size_t pieceSizes[] = {1, 2, 3, 5, 1 << 20};

// A bound no test text reaches, so no record is marked tooLong unless a test passes its own bound.
constexpr std::size_t noLimit = std::size_t{1} << 30;

// The records of `text` read in pieces of `pieceSize` bytes, each record kept up to
// `maxRecordBytes`.
Expected<std::vector<CsvRecord>> parseCsvInPieces(std::string_view text, std::size_t pieceSize,
                                                  std::size_t maxRecordBytes) {
  // One reader keeps its state across feeds, so a record, quote or multi-byte character cut
  // between pieces is completed by the next piece.
  CsvReader reader(maxRecordBytes);
  std::vector<CsvRecord> records;
  for (std::size_t at = 0; at < text.size(); at += pieceSize) {
    // The first failing feed ends the parse, and finish is not called after it.
    if (auto fed = reader.feed(text.substr(at, pieceSize), records); !fed.ok()) {
      return fed.failure();
    }
  }
  // Faults that only the end of input reveals, such as a trailing lone CR or a character cut at
  // the end, can come only from finish, which also hands over a last record that has no line end.
  if (auto finished = reader.finish(records); !finished.ok()) {
    return finished.failure();
  }
  return records;
}

// The same records, or the same fault, whatever the pieces.
Expected<std::vector<CsvRecord>> parseCsv(std::string_view text,
                                          std::size_t maxRecordBytes = noLimit) {
  // A piece size larger than the text feeds it in one call; this is the reference the other sizes
  // are compared with. For empty text, feed is never called.
  const auto whole = parseCsvInPieces(text, text.size() + 1, maxRecordBytes);
  for (const std::size_t size : pieceSizes) {
    const auto pieces = parseCsvInPieces(text, size, maxRecordBytes);
    // Pieces must agree with the whole text on success or failure, then on record count, fields,
    // line and tooLong, or else on the error text.
    EXPECT_EQ(pieces.ok(), whole.ok()) << size;
    if (pieces.ok() && whole.ok()) {
      EXPECT_EQ(pieces.value().size(), whole.value().size()) << size;
      for (std::size_t i = 0; i < std::min(pieces.value().size(), whole.value().size()); ++i) {
        EXPECT_EQ(pieces.value()[i].fields, whole.value()[i].fields) << size;
        EXPECT_EQ(pieces.value()[i].line, whole.value()[i].line) << size;
        EXPECT_EQ(pieces.value()[i].tooLong, whole.value()[i].tooLong) << size;
      }
    } else if (!pieces.ok() && !whole.ok()) {
      EXPECT_EQ(pieces.error(), whole.error()) << size;
    }
  }
  return whole;
}

TEST(ParseCsv, ReadsRecordsAsRfc4180DefinesThem) {
  const auto records = parseCsv(
      "\xEF\xBB\xBF"
      "a,b,c\r\n"
      "\"x, y\",\"say \"\"hi\"\"\",\r\n"
      "\r\n"
      "\"two\r\nlines\",\"\",z\n"
      "ą,ę,\"ó\"");
  ASSERT_TRUE(records.ok()) << records.error();
  const auto& r = records.value();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].fields, (Fields{"a", "b", "c"}));
  EXPECT_EQ(r[0].line, 1u);
  EXPECT_EQ(r[1].fields, (Fields{"x, y", "say \"hi\"", ""}));
  EXPECT_EQ(r[1].line, 2u);
  EXPECT_EQ(r[2].fields, (Fields{"two\r\nlines", "", "z"}));
  EXPECT_EQ(r[2].line, 4u);
  EXPECT_EQ(r[3].fields, (Fields{"ą", "ę", "ó"}));
  EXPECT_EQ(r[3].line, 6u);
}

TEST(ParseCsv, HandsOverARecordTooLongWithoutItsFields) {
  // Eight bytes a record: separators count, line ends and quotes do not.
  const auto records = parseCsv(
      "ab,cd,ef\n"
      "ab,cd,efg\n"
      ",,,,,,,,,\n"
      "\"one\ntwo\nthree\",x\n"
      "\"\"\"\"\"\"\"\"\n"
      "y",
      8);
  ASSERT_TRUE(records.ok()) << records.error();
  const auto& r = records.value();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].fields, (Fields{"ab", "cd", "ef"}));
  EXPECT_FALSE(r[0].tooLong);
  for (std::size_t i : {1, 2, 3}) {
    EXPECT_TRUE(r[i].tooLong) << i;
    EXPECT_TRUE(r[i].fields.empty()) << i;
  }
  EXPECT_EQ(r[3].line, 4u);
  EXPECT_EQ(r[4].fields, (Fields{"\"\"\""}));
  EXPECT_EQ(r[4].line, 7u);
  EXPECT_EQ(r[5].fields, (Fields{"y"}));
  EXPECT_FALSE(r[5].tooLong);
}

// A byte-order mark alone, or in front of the only record, gives the same result as the text
// without it.
TEST(ParseCsv, EndsWithOrWithoutALineEnd) {
  for (const char* text : {"a,b\n", "a,b", "a,b\r\n", "a,b\n\n",
                           "\xEF\xBB\xBF"
                           "a,b"}) {
    const auto records = parseCsv(text);
    ASSERT_TRUE(records.ok()) << text;
    ASSERT_EQ(records.value().size(), 1u) << text;
    EXPECT_EQ(records.value()[0].fields, (Fields{"a", "b"})) << text;
  }
  EXPECT_TRUE(parseCsv("").value().empty());
  EXPECT_TRUE(parseCsv("\xEF\xBB\xBF").value().empty());
  EXPECT_EQ(parseCsv("ab").value()[0].fields, (Fields{"ab"}));
}

TEST(ParseCsv, RefusesBrokenQuotingAndEncodingNamingTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"a,b\n\"open,c\nd,e\n", "wiersz 2: niezamknięty cudzysłów"},
      {"a,b\nx\"y\",c\n", "wiersz 2: cudzysłów wewnątrz pola bez cudzysłowów"},
      {"a,b\n\"x\"y,c\n", "wiersz 2: znaki po zamykającym cudzysłowie"},
      {"a,b\n\"x\" ,c\n", "wiersz 2: znaki po zamykającym cudzysłowie"},
      {"a,b\nc,d\n\xff\xfe,x\n", "wiersz 3: bajty spoza UTF-8"},
      {"a,b\nza\xc5\xbc\xc3\n", "wiersz 2: bajty spoza UTF-8"},
      {"a,b\rc,d\n", "wiersz 1: znak CR bez LF"},
      {"a,b\r", "wiersz 1: znak CR bez LF"},
      {"a,b\nc,\xc5", "wiersz 2: bajty spoza UTF-8"},
      {"\xEF\xBB", "wiersz 1: bajty spoza UTF-8"},
  };
  for (const auto& c : cases) {
    const auto records = parseCsv(c.text);
    ASSERT_FALSE(records.ok()) << c.text;
    EXPECT_EQ(records.error(), c.error) << c.text;
  }
}

// A leading =, +, -, @, tab or CR gets an apostrophe in front, and then the usual quoting. A +
// followed only by digits is left alone, so phone numbers keep their form, but a bare + or +48 600
// is prefixed; CR, unlike tab, also forces quotes.
TEST(SpreadsheetSafeCsvField, NoCellBecomesAFormulaAndPhoneNumbersStayAsTheyAre) {
  const struct {
    std::string text;
    std::string field;
  } cases[] = {
      {"+48600100200", "+48600100200"},
      {"48600100200", "48600100200"},
      {"Orange", "Orange"},
      {"", ""},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+48 600", "'+48 600"},
      {"+", "'+"},
      {"-1+2", "'-1+2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "\"'\r=1\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spreadsheetSafeCsvField(c.text), c.field) << c.text;
  }
}

// A byte-order mark at the start of a field is quoted, since at the start of a file a reader would
// skip it; anywhere else it needs no quotes.
TEST(CsvField, QuotesOnlyWhenNeeded) {
  EXPECT_EQ(csvField("+48600100200"), "+48600100200");
  EXPECT_EQ(csvField(""), "");
  EXPECT_EQ(csvField("a,b"), "\"a,b\"");
  EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csvField("a\nb"), "\"a\nb\"");
  EXPECT_EQ(csvField("\xEF\xBB\xBFx"), "\"\xEF\xBB\xBFx\"");
  EXPECT_EQ(csvField("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");
  // Read back from the start of a file, the fields are the texts written.
  for (const Fields& fields : {Fields{"x,\"y\"\r\nz", "w"}, Fields{"\xEF\xBB\xBFx", "w"}}) {
    // Written at the very start of the text, where a bare mark would be skipped, the fields read
    // back unchanged.
    const auto back = parseCsv(csvField(fields[0]) + "," + csvField(fields[1]));
    ASSERT_TRUE(back.ok()) << fields[0];
    EXPECT_EQ(back.value()[0].fields, fields);
  }
}

}  // namespace
}  // namespace checksum_submit
