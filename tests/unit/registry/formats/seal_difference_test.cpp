/*
 * Tests sealDifference, which compares the list text kept in a seal with the current list text,
 * line by line. Lines are matched as a multiset, so a duplicate line counts as an extra one. As
 * the cases show, a missing line and an added line on the same channel that share their time or
 * their checksum are reported as one changed pair. A line whose channel differs is reported as
 * missing and added.
 */
#include "registry/formats/seal_difference.h"

#include <gtest/gtest.h>

#include <string>

namespace checksum_submit {
namespace {

const std::string a = "2026-03-28T10:55:01Z https " + std::string(64, 'a');
const std::string b = "2026-03-28T10:55:02Z sms " + std::string(64, 'b');
const std::string c = "2026-03-28T10:55:03Z https " + std::string(64, 'c');
// `a` received at another second; `b` with another checksum.
const std::string aLater = "2026-03-28T10:56:01Z https " + std::string(64, 'a');
const std::string bOther = "2026-03-28T10:55:02Z sms " + std::string(64, 'd');
// `a`'s checksum, but over the other channel: a registration of its own.
const std::string aSms = "2026-03-28T10:55:01Z sms " + std::string(64, 'a');

// Ends every line with a newline, in the same shape that sealList produces.
std::string listOf(std::initializer_list<std::string> lines) {
  std::string list;
  for (const std::string& line : lines) {
    list += line + "\n";
  }
  return list;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

TEST(SealDifference, NamesEachRowChangedAddedOrMissing) {
  const struct {
    const char* what;
    std::string sealed;
    std::string current;
    Pairs changed;
    Lines added;
    Lines missing;
  } cases[] = {
      {"the same", listOf({a, b, c}), listOf({a, b, c}), {}, {}, {}},
      {"both empty", "", "", {}, {}, {}},
      {"one added", listOf({a, b}), listOf({a, b, c}), {}, {c}, {}},
      {"a duplicate added", listOf({a, b}), listOf({a, a, b}), {}, {a}, {}},
      {"one missing", listOf({a, b, c}), listOf({a, c}), {}, {}, {b}},
      {"time changed", listOf({a, b}), listOf({b, aLater}), {{a, aLater}}, {}, {}},
      {"checksum changed", listOf({a, b}), listOf({a, bOther}), {{b, bOther}}, {}, {}},
      {"channel changed", listOf({a, b}), listOf({aSms, b}), {}, {aSms}, {a}},
      {"all three",
       listOf({a, b, c}),
       listOf({aLater, bOther, aSms}),
       {{a, aLater}, {b, bOther}},
       {aSms},
       {c}},
  };
  // In "all three", sms aSms shares no time with sealed sms b's remaining partner and b has
  // already been paired with bOther, so aSms is added and c is missing.
  for (const auto& t : cases) {
    const SealDifference difference = sealDifference(t.sealed, t.current);
    EXPECT_EQ(difference.changed, t.changed) << t.what;
    EXPECT_EQ(difference.added, t.added) << t.what;
    EXPECT_EQ(difference.missing, t.missing) << t.what;
    // none() is true exactly when all three lists are empty.
    EXPECT_EQ(difference.none(), t.changed.empty() && t.added.empty() && t.missing.empty())
        << t.what;
  }
}

}  // namespace
}  // namespace checksum_submit
