/*
 * Checks the UTF-8 reading behind the yes/no prompt. decodeUtf8 gives the first code point of an
 * answer, and isIncompleteUtf8Prefix says whether more bytes could still complete it. isYesAnswer
 * accepts an answer only when its first character is t or y in either case.
 */
#include "console/prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/utf8.h"

namespace checksum_submit {
namespace {

// The bytes read, their first code point, whether another read could complete them, and whether
// they count as yes.
struct DecodeCase {
  std::string bytes;
  char32_t first;
  bool incomplete;
  bool yes;
};

TEST(FirstCharacter, DecodesAndClassifiesAnswers) {
  // Only the first character decides, so tak and yes are yes but a leading blank is not. A lead
  // byte alone is incomplete. Followed by a byte that cannot continue it, as in \xc4t, it decodes
  // at once to replacementCharacter and is not incomplete.
  const std::vector<DecodeCase> cases = {
      {"t\n", U't', false, true},
      {"T\n", U'T', false, true},
      {"y", U'y', false, true},
      {"Y\n", U'Y', false, true},
      {"tak\n", U't', false, true},
      {"yes\n", U'y', false, true},
      {"\n", U'\n', false, false},
      {"n\n", U'n', false, false},
      {"N", U'N', false, false},
      {" t\n", U' ', false, false},
      {"\xc4\x85\n", U'ą', false, false},
      {"\xc5\xbc", U'ż', false, false},
      {"\xe2\x82\xac", U'€', false, false},
      {"\xf0\x9f\x98\x80t", U'\U0001F600', false, false},
      // Unfinished sequences: one more read may complete them.
      {"\xc4", replacementCharacter, true, false},
      {"\xe2\x82", replacementCharacter, true, false},
      {"\xf0\x9f\x98", replacementCharacter, true, false},
      // Bytes that can never start a valid character stand alone.
      {"\xff", replacementCharacter, false, false},
      {"\x80t", replacementCharacter, false, false},
      {"\xc0\xb4", replacementCharacter, false, false},
      {"\xc4t", replacementCharacter, false, false},
      {"\xe0\x80", replacementCharacter, false, false},
      {"\xed\xa0\x80", replacementCharacter, false, false},
      {"\xf4\x90", replacementCharacter, false, false},
      {"\xf5", replacementCharacter, false, false},
  };
  for (const DecodeCase& c : cases) {
    const std::string label = ::testing::PrintToString(c.bytes);
    EXPECT_EQ(decodeUtf8(c.bytes).codePoint, c.first) << label;
    EXPECT_EQ(isIncompleteUtf8Prefix(c.bytes), c.incomplete) << label;
    EXPECT_EQ(isYesAnswer(c.bytes), c.yes) << label;
  }
  // Empty input is neither a yes nor an incomplete prefix.
  EXPECT_FALSE(isYesAnswer(""));
  EXPECT_FALSE(isIncompleteUtf8Prefix(""));
}

}  // namespace
}  // namespace checksum_submit
