#include "support/temporary_folder.h"

#include <unistd.h>

namespace checksum_submit {

void TemporaryFolderTest::SetUp() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  folder_ =
      std::filesystem::path(testing::TempDir()) / (std::string(test->test_suite_name()) + "_" +
                                                   std::to_string(::getpid()) + "_" + test->name());
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
}

void TemporaryFolderTest::TearDown() {
  std::filesystem::remove_all(folder_);
}

std::string TemporaryFolderTest::pathOf(const std::string& name) const {
  return (folder_ / name).string();
}

}  // namespace checksum_submit
