#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace checksum_submit {

// How a database's list of registrations (sealList) differs from a sealed one, line by line.
struct SealDifference {
  // A sealed line and the one that took its place: the same channel and checksum at
  // another time, or else the same time and channel with another checksum.
  std::vector<std::pair<std::string, std::string>> changed;
  std::vector<std::string> added;    // lines only the database has
  std::vector<std::string> missing;  // sealed lines the database no longer has

  bool none() const {
    return changed.empty() && added.empty() && missing.empty();
  }
};

// The difference between `sealed` and `current`, two lists of lines each ending with a line
// feed, compared as multisets; each part in the lists' order.
SealDifference sealDifference(std::string_view sealed, std::string_view current);

}  // namespace checksum_submit
