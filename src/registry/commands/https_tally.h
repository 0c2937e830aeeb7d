#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "registry/store/registration.h"

namespace checksum_submit {

// A multiset of HTTPS registrations by checksum, time received and client: what a copy
// takes away, one by one, to learn which of the source's rows the destination holds already.
// Two identical rows are two registrations, so each counts. Each row added takes 24 bytes
// whatever its texts, twice that at most while the tally grows: under 50 MB for a million.
class HttpsTally {
 public:
  // Counts one more of `row`'s registration.
  void add(const StoredRegistration& row);

  // Takes one of `row`'s registration away: false when none was left.
  bool take(const StoredRegistration& row);

 private:
  // 128 bits of SHA-256 of the registration: two different ones share them by chance with
  // odds far below a disk's undetected errors, and on purpose only after some 2^64 tries.
  struct Key {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    auto operator<=>(const Key&) const = default;
  };
  struct Entry {
    Key key;
    std::uint32_t count = 0;
  };

  static Key keyOf(const StoredRegistration& row);
  // Sorts the entries and folds equal keys into one, so that take can search them.
  void compact();

  std::vector<Entry> entries_;
  bool compacted_ = true;
};

}  // namespace checksum_submit
