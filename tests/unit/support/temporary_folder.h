#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace checksum_submit {

// A folder of its own for each test, empty when the test begins and removed at its end.
// Its name holds the test's and the process's, so that runs side by side never share one.
class TemporaryFolderTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The path of `name` in the folder.
  std::string pathOf(const std::string& name) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace checksum_submit
