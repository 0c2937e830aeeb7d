#include "registry/commands/import_batch.h"

#include <gtest/gtest.h>

#include <vector>

namespace checksum_submit {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(ImportBatch, HalvesAfterALongHoldDoublesAfterAShortOneWithinItsBounds) {
  struct Step {
    std::chrono::steady_clock::duration held;
    std::size_t size;  // after the step
  };
  const std::vector<Step> steps = {
      // Already the largest: a short hold keeps it there.
      {milliseconds(1), 1000},
      // Longer than the target halves it, down to the smallest and no further.
      {milliseconds(10) + microseconds(1), 500},
      {milliseconds(200), 250},
      {milliseconds(11), 125},
      {milliseconds(11), 62},
      {milliseconds(11), 50},
      {milliseconds(11), 50},
      // Between half the target and the target, both included, it stays.
      {milliseconds(10), 50},
      {milliseconds(5), 50},
      // Less than half of it doubles, up to the largest and no further.
      {milliseconds(5) - microseconds(1), 100},
      {milliseconds(0), 200},
      {milliseconds(0), 400},
      {milliseconds(0), 800},
      {milliseconds(0), 1000},
      {milliseconds(0), 1000},
  };
  ImportBatch batch;
  EXPECT_EQ(batch.size(), largestImportBatch);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    batch.committed(steps[i].held);
    EXPECT_EQ(batch.size(), steps[i].size) << "step " << i;
  }
}

}  // namespace
}  // namespace checksum_submit
