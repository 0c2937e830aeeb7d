/*
 * Adapts the import's next transaction size to how long the last commit held the write lock,
 * within fixed bounds.
 */
#include "registry/commands/import_batch.h"

#include <algorithm>

namespace checksum_submit {

void ImportBatch::committed(std::chrono::steady_clock::duration held) {
  if (held > importLockTarget) {
    // From 1000, slow commits give 500, 250, 125, 62, then 50, since 31 is clamped up to the
    // smallest.
    size_ = std::max(smallestImportBatch, size_ / 2);
  } else if (held < importLockTarget / 2) {
    // Doubling is clamped the same way: 800 becomes 1000, not 1600. A commit between 5 and 10 ms
    // leaves the size unchanged.
    size_ = std::min(largestImportBatch, size_ * 2);
  }
}

}  // namespace checksum_submit
