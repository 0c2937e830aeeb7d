/*
 * Tests parseCsv on whole texts and csvField for writing. Records follow RFC 4180: a leading
 * byte-order mark is skipped, blank lines are dropped, and LF or CRLF ends a record. Each record
 * carries the line it starts on. Bad quoting, bytes that are not UTF-8 or a lone CR fail the whole
 * parse, with a message that names the line.
 */
#include "registry/csv.h"

#include <gtest/gtest.h>

namespace checksum_submit {
namespace {

using Fields = std::vector<std::string>;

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

// A final line end is optional and one trailing blank line adds nothing; empty text gives no
// records rather than an error.
TEST(ParseCsv, EndsWithOrWithoutALineEnd) {
  for (const char* text : {"a,b\n", "a,b", "a,b\r\n", "a,b\n\n"}) {
    const auto records = parseCsv(text);
    ASSERT_TRUE(records.ok()) << text;
    ASSERT_EQ(records.value().size(), 1u) << text;
    EXPECT_EQ(records.value()[0].fields, (Fields{"a", "b"})) << text;
  }
  EXPECT_TRUE(parseCsv("").value().empty());
}

// An unclosed quote is reported at the line it opened on, even when the text runs on past it; the
// other faults name the line they occur in.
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
  };
  for (const auto& c : cases) {
    const auto records = parseCsv(c.text);
    ASSERT_FALSE(records.ok()) << c.text;
    EXPECT_EQ(records.error(), c.error) << c.text;
  }
}

// A field is quoted only when it holds a comma, a quote or a line break, with inner quotes
// doubled; parsing the written fields gives back the originals.
TEST(CsvField, QuotesOnlyWhenNeeded) {
  EXPECT_EQ(csvField("+48600100200"), "+48600100200");
  EXPECT_EQ(csvField(""), "");
  EXPECT_EQ(csvField("a,b"), "\"a,b\"");
  EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csvField("a\nb"), "\"a\nb\"");
  const auto back = parseCsv(csvField("x,\"y\"\r\nz") + "," + csvField("w"));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value()[0].fields, (Fields{"x,\"y\"\r\nz", "w"}));
}

}  // namespace
}  // namespace checksum_submit
