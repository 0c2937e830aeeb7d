#include "registry/commands/https_tally.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "common/sha256.h"

namespace checksum_submit {

namespace {

std::uint64_t bigEndian64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    value = (value << 8) | bytes[i];
  }
  return value;
}

}  // namespace

HttpsTally::Key HttpsTally::keyOf(const StoredRegistration& row) {
  // The checksum's length first and a separator no time holds after the time: each
  // registration is written one way only, whatever its texts hold.
  const std::string written = std::to_string(row.checksum.size()) + ":" + row.checksum +
                              std::to_string(row.receivedAt) + ";" + row.client;
  const Sha256Digest digest = sha256(written);
  return Key{bigEndian64(digest.data()), bigEndian64(digest.data() + 8)};
}

void HttpsTally::add(const StoredRegistration& row) {
  entries_.push_back(Entry{keyOf(row), 1});
  compacted_ = false;
}

void HttpsTally::compact() {
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  // Folded in place: no second copy of the entries, even for a moment.
  auto kept = entries_.begin();
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (kept != entries_.begin() && std::prev(kept)->key == entry->key) {
      std::prev(kept)->count += entry->count;
    } else {
      *kept++ = *entry;
    }
  }
  entries_.erase(kept, entries_.end());
  compacted_ = true;
}

bool HttpsTally::take(const StoredRegistration& row) {
  if (!compacted_) {
    compact();
  }
  const Key key = keyOf(row);
  const auto found =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [](const Entry& entry, const Key& k) { return entry.key < k; });
  if (found == entries_.end() || found->key != key || found->count == 0) {
    return false;
  }
  --found->count;
  return true;
}

}  // namespace checksum_submit
