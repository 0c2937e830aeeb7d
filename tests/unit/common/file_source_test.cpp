#include "common/file_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temporary_folder.h"

namespace checksum_submit {
namespace {

class ReadFile : public TemporaryFolderTest {};

// A regular file is read whole whatever the bound, around the sizes where one read, the
// buffer of its size and the chunks of the reading loop meet.
TEST_F(ReadFile, ReadsARegularFileWhole) {
  const std::size_t sizes[] = {1, 2, 4095, 65536, 65537, 199999, 200000, 200001, 300000};
  for (const std::size_t size : sizes) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
      bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    }
    const std::string path = pathOf("file");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    const Expected<FileContents> contents = readFile(path, 1000);
    ASSERT_TRUE(contents.ok()) << size << ": " << contents.error();
    EXPECT_FALSE(contents.value().truncated) << size;
    EXPECT_EQ(contents.value().bytes.size(), size);
    EXPECT_TRUE(contents.value().bytes == bytes) << size;
  }
}

TEST_F(ReadFile, ReadsAnEmptyFile) {
  const std::string path = pathOf("empty");
  std::ofstream(path, std::ios::binary).close();
  const Expected<FileContents> contents = readFile(path, 1000);
  ASSERT_TRUE(contents.ok()) << contents.error();
  EXPECT_EQ(contents.value().bytes, "");
}

#ifdef __linux__
// Its status says 0 bytes; its content is longer.
TEST_F(ReadFile, ReadsAProcFilePastItsStatedSize) {
  const Expected<FileContents> contents = readFile("/proc/self/status", 200000);
  ASSERT_TRUE(contents.ok()) << contents.error();
  EXPECT_EQ(contents.value().bytes.rfind("Name:", 0), 0u);
  EXPECT_NE(contents.value().bytes.find("\nPid:"), std::string::npos);
}
#endif

}  // namespace
}  // namespace checksum_submit
