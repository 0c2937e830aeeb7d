/*
 * Checks the text protocol between the submitting tool and the registry. smsMessage and
 * smsContents build the SMS declaration, and parseSmsDeclaration reads it back. checksumFormBody
 * and checksumFromForm write and read the one-field HTTPS form. The round-trip test feeds each
 * writer's output to its reader, so a change to either side must keep the other accepting it. The
 * parser tests fix which variants of spacing, case, letters and trailing punctuation are taken,
 * and which near misses are refused.
 */
#include "common/protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace checksum_submit {
namespace {

// A 64-character lowercase hex checksum shared by the parser and form tests; the first test
// shadows it with its own local value.
const std::string sum = "deac66ccb79f6d31c0fa7d358de48e083c15c02ff50ec1ebd4b64314b9e6e196";

// Each case pairs a time with the exact message: 0x0abc comes out as abc and 0 as a single 0, so
// neither zero padding nor a 0x prefix is ever written.
TEST(SmsMessage, WritesTheTimeInLowercaseHexWithoutLeadingZeros) {
  const std::string sum(64, 'e');
  const struct {
    std::int64_t time;
    std::string message;
  } cases[] = {
      {1648425600, "zglaszam 6240fa80 plik " + sum},
      {0, "zglaszam 0 plik " + sum},
      {0x0abc, "zglaszam abc plik " + sum},
      {4102444799, "zglaszam f48656ff plik " + sum},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(smsMessage(c.time, sum), c.message) << c.time;
  }
  // smsContents only puts smsto:, the number and a colon in front of the message, which it leaves
  // unchanged.
  EXPECT_EQ(smsContents("+48123456789", "zglaszam 0 plik " + sum),
            "smsto:+48123456789:zglaszam 0 plik " + sum);
}

// Whatever the tool writes, for times and checksums at the edges, the registry reads back as
// the same time and checksum.
TEST(Protocol, TheRegistryReadsWhatTheToolWrites) {
  // Times at a hex digit boundary (0xf to 0x10), at the signed and unsigned 32-bit edges and at
  // the top of int64, so writer and parser must agree all the way up to INT64_MAX.
  const std::vector<std::int64_t> times = {
      0, 1, 0xf, 0x10, 1648425600, 4102444799, 0x7fffffff, 0x80000000, INT64_MAX - 1, INT64_MAX};
  // All zeros, all f, one string holding every hex digit, and the shared sum, so every digit value
  // survives the round trip.
  const std::vector<std::string> sums = {sum, std::string(64, '0'), std::string(64, 'f'),
                                         "0123456789abcdef0123456789abcdef0123456789abcdef01234567"
                                         "89abcdef"};
  for (const std::int64_t time : times) {
    for (const std::string& checksum : sums) {
      const std::string message = smsMessage(time, checksum);
      // The result is an optional, so has_value is asserted before the fields are read through it.
      const auto declaration = parseSmsDeclaration(message);
      ASSERT_TRUE(declaration.has_value()) << message;
      EXPECT_EQ(declaration->declaredAt, time) << message;
      EXPECT_EQ(declaration->checksum, checksum) << message;
    }
  }
  // The form pair is checked on its own, with no time involved.
  for (const std::string& checksum : sums) {
    EXPECT_EQ(checksumFromForm(checksumFormBody(checksum)), checksum);
  }
}

// What the tool writes, as phones deliver it and as people type it from the screen when no
// QR code could be shown.
TEST(ParseSmsDeclaration, ReadsWhatPhonesDeliverAndPeopleType) {
  // The uppercase form of sum; the parser must still report the lowercase sum, so hex case is
  // normalised.
  const std::string upper = "DEAC66CCB79F6D31C0FA7D358DE48E083C15C02FF50EC1EBD4B64314B9E6E196";
  // Accepted variants: blanks and CR LF around the text, tabs or doubled blanks between words, any
  // case of the keywords and of the hex, the letter ł in the first word, and one final full stop
  // with or without blanks around it.
  for (const std::string& text : std::vector<std::string>{
           "  zglaszam 6b1f91dc plik " + sum + " \r\n",
           "\tzglaszam 6B1F91DC plik " + sum + "\n",
           "zglaszam 6b1f91dc plik " + upper,
           "Zglaszam 6b1f91dc plik " + sum,
           "zgłaszam 6b1f91dc plik " + sum,
           "zglaszam  6b1f91dc plik " + sum,
           "zglaszam 6b1f91dc  plik " + sum,
           "ZGLASZAM 6b1f91dc PLIK " + sum,
           "Zgłaszam 6b1f91dc Plik " + sum,
           "ZGŁASZAM 6b1f91dc plik " + sum,
           "zglaszam 6b1f91dc plik \t " + sum,
           "zglaszam\t6b1f91dc\tplik\t" + sum,
           "Zgłaszam 6B1F91DC plik " + upper + ".",
           " zglaszam 6b1f91dc plik " + sum + ". ",
           "zglaszam 6b1f91dc plik " + sum + " .",
       }) {
    const auto parsed = parseSmsDeclaration(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    // The time's hex is read without regard to case: 6B1F91DC and 6b1f91dc give the same value.
    EXPECT_EQ(parsed->declaredAt, 0x6b1f91dc) << text;
    EXPECT_EQ(parsed->checksum, sum) << text;
  }
}

// Leading zeros do not count against the width. 00007fffffffffffffff has twenty digits, but its
// value fits in int64, so it is taken as INT64_MAX.
TEST(ParseSmsDeclaration, TakesZerosBeforeTheTimeWhileItFits) {
  const struct {
    const char* time;
    std::int64_t declaredAt;
  } cases[] = {
      {"00000000000000001", 1},
      {"00000000000000006b1f91dc", 0x6b1f91dc},
      {"00007fffffffffffffff", INT64_MAX},
      {"0", 0},
      {"0000", 0},
  };
  for (const auto& c : cases) {
    const auto parsed = parseSmsDeclaration("zglaszam " + std::string(c.time) + " plik " + sum);
    ASSERT_TRUE(parsed.has_value()) << c.time;
    EXPECT_EQ(parsed->declaredAt, c.declaredAt) << c.time;
  }
}

// Refused: a checksum one digit short or long or with a non-hex digit, a missing, prefixed or
// signed time, times past INT64_MAX, extra words, a missing keyword, two stops, a line break
// inside, misspelt or joined keywords, and non-ASCII bytes in place of the blank before the time.
TEST(ParseSmsDeclaration, RefusesOtherTexts) {
  for (const std::string& text : std::vector<std::string>{
           std::string(),
           "Dzień dobry, gdzie jest sala 12?",
           "zglaszam 6b1f91dc plik " + sum.substr(1),
           "zglaszam 6b1f91dc plik " + sum + "0",
           "zglaszam 6b1f91dc plik " + sum.substr(1) + "g",
           "zglaszam plik " + sum,
           "zglaszam 0x6b1f91dc plik " + sum,
           "zglaszam -6b1f91dc plik " + sum,
           "zglaszam 8000000000000000 plik " + sum,
           "zglaszam 08000000000000000 plik " + sum,
           "zglaszam 10000000000000000 plik " + sum,
           "zglaszam 6b1f91dc plik " + sum + " i jeszcze",
           "zglaszam 6b1f91dc " + sum,
           "zglaszam 6b1f91dc plik " + sum + "..",
           "zglaszam 6b1f91dc plik\n" + sum,
           "zglaszam 6b1f91dc plik " + sum + "\n" + sum,
           "zgloszam 6b1f91dc plik " + sum,
           "zgaszam 6b1f91dc plik " + sum,
           "zgxaszam 6b1f91dc plik " + sum,
           "zglaszam 6b1f91dc pliki " + sum,
           "zglaszam6b1f91dc plik " + sum,
           "zglaszam 6b1f91dc plik" + sum,
           "zglaszam\xC2\xA0"
           "6b1f91dc plik " +
               sum,
       }) {
    EXPECT_FALSE(parseSmsDeclaration(text).has_value()) << text;
  }
}

// The body is sha256= followed by the value, 7 + 64 = 71 bytes for a checksum; other characters
// are percent-encoded, with a blank written as +, as the last case shows.
TEST(ChecksumFormBody, IsTheOneFormField) {
  const std::string checksum(64, 'a');
  EXPECT_EQ(checksumFormBody(checksum), "sha256=" + checksum);
  EXPECT_EQ(checksumFormBody(checksum).size(), 71u);
  EXPECT_EQ(checksumFormBody("a b&c=d/%"), "sha256=a+b%26c%3Dd%2F%25");
}

// Accepted bodies include a percent-encoded name or first digit and uppercase hex, all giving back
// the lowercase sum.
TEST(ChecksumFromForm, TakesExactlyOneSha256Field) {
  const std::string upper = "DEAC66CCB79F6D31C0FA7D358DE48E083C15C02FF50EC1EBD4B64314B9E6E196";
  for (const std::string& body :
       {"sha256=" + sum, "sha256=" + upper, "sha%32%35%36=" + sum, "sha256=%64" + sum.substr(1)}) {
    EXPECT_EQ(checksumFromForm(body), sum) << body;
  }
  // Refused: empty or missing values, a bare checksum, wrong lengths, any trailing byte or &, a
  // repeated or extra field, an uppercase or other name, a + that decodes to a blank, a cut or
  // invalid percent escape, and a doubled =.
  for (const std::string& body : std::vector<std::string>{
           std::string(),
           "sha256=",
           "sha256",
           sum,
           "sha256=" + sum.substr(1),
           "sha256=" + sum + "0",
           "sha256=" + sum + "\n",
           "sha256=" + sum + "&",
           "sha256=" + sum + "&sha256=" + sum,
           "x=1&sha256=" + sum,
           "SHA256=" + sum,
           "sha256=+" + sum.substr(1),
           "sha256=%6",
           "sha256=" + sum.substr(2) + "%g1",
           "sha256==" + sum,
           "md5=" + sum,
       }) {
    EXPECT_EQ(checksumFromForm(body), std::nullopt) << body;
  }
}

}  // namespace
}  // namespace checksum_submit
