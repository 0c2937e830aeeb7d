#pragma once

#include <chrono>
#include <cstddef>

namespace checksum_submit {

// Declarations the import puts in one transaction at most, and at least.
inline constexpr std::size_t largestImportBatch = 1000;
inline constexpr std::size_t smallestImportBatch = 50;
// How long a transaction of the import may hold the database's write lock.
inline constexpr std::chrono::milliseconds importLockTarget{10};

// The size of the import's next transaction. It starts at the largest; between the two
// bounds it halves after a transaction that held the write lock longer than
// importLockTarget and doubles after one that held it for less than half of that, so that
// the server's registrations, which wait for the lock, are never held up for long, on a
// fast disk or a slow one.
class ImportBatch {
 public:
  std::size_t size() const {
    return size_;
  }

  // Adapts the size to a transaction that held the write lock for `held`.
  void committed(std::chrono::steady_clock::duration held);

 private:
  std::size_t size_ = largestImportBatch;
};

}  // namespace checksum_submit
