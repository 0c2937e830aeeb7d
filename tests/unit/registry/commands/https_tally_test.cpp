/*
 * Checks HttpsTally as a multiset of HTTPS registrations. add counts a row. take succeeds once for
 * each earlier add of a row with the same checksum, receivedAt and client, and fails after that.
 * The cases cover duplicates, each key part alone, texts that would collide if joined naively, and
 * adds in mixed order.
 */
#include "registry/commands/https_tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace checksum_submit {
namespace {

// Builds a row of the https channel with the three fields the tally keys on; its other fields keep
// their defaults.
StoredRegistration https(const std::string& checksum, std::int64_t receivedAt,
                         const std::string& client) {
  StoredRegistration row;
  row.channel = "https";
  row.checksum = checksum;
  row.receivedAt = receivedAt;
  row.client = client;
  return row;
}

const std::string a(64, 'a');
const std::string b(64, 'b');

TEST(HttpsTally, TakesEachRegistrationAsOftenAsItWasAdded) {
  struct Case {
    const char* name;
    std::vector<StoredRegistration> present;
    std::vector<StoredRegistration> taken;
    std::vector<bool> found;  // for each of `taken`, in turn
  };
  const std::vector<Case> cases = {
      {"empty", {}, {https(a, 1, "192.0.2.1")}, {false}},
      {"identical rows are two",
       {https(a, 1, "192.0.2.1"), https(a, 1, "192.0.2.1")},
       {https(a, 1, "192.0.2.1"), https(a, 1, "192.0.2.1"), https(a, 1, "192.0.2.1")},
       {true, true, false}},
      {"each part of the key tells them apart",
       {https(a, 1, "192.0.2.1")},
       {https(b, 1, "192.0.2.1"), https(a, 2, "192.0.2.1"), https(a, 1, "192.0.2.2"),
        https(a, 1, "192.0.2.1")},
       {false, false, false, true}},
      // Run together without the checksum's length the first would read as the one taken,
      // without a bound after the time the second would.
      {"texts do not spill into each other",
       {https("a1", 2, "x"), https("a", 1, "2x")},
       {https("a", 12, "x"), https("a1", 2, "x"), https("a", 1, "2x")},
       {false, true, true}},
      {"adds in any order, mixed",
       {https(b, 5, "c"), https(a, 1, "c"), https(b, 5, "c"), https(a, 1, "c"), https(b, 5, "c")},
       {https(a, 1, "c"), https(b, 5, "c"), https(b, 5, "c"), https(a, 1, "c"), https(b, 5, "c"),
        https(a, 1, "c"), https(b, 5, "c")},
       {true, true, true, true, true, false, false}},
  };
  // A fresh tally for each case, so no counts carry over.
  for (const Case& c : cases) {
    HttpsTally tally;
    for (const StoredRegistration& row : c.present) {
      tally.add(row);
    }
    for (std::size_t i = 0; i < c.taken.size(); ++i) {
      // Each take uses up one add: in the mixed case a is added twice and b three times, so the
      // third take of a and the fourth of b fail.
      EXPECT_EQ(tally.take(c.taken[i]), c.found[i]) << c.name << ", take " << i;
    }
  }
}

}  // namespace
}  // namespace checksum_submit
