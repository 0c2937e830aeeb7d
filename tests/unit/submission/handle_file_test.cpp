#include "submission/handle_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/file_source.h"

namespace checksum_submit {
namespace {

TEST(SizeLimitMessage, DividesBeforeMultiplying) {
  const struct {
    std::int64_t size;
    const char* text;
  } cases[] = {
      {200001, "Przekroczono dozwolony rozmiar pliku: 200001/200000 bajtów (100.00%)\n"},
      {200010, "Przekroczono dozwolony rozmiar pliku: 200010/200000 bajtów (100.01%)\n"},
      {250000, "Przekroczono dozwolony rozmiar pliku: 250000/200000 bajtów (125.00%)\n"},
      {9000000000,
       "Przekroczono dozwolony rozmiar pliku: 9000000000/200000 bajtów (4500000.00%)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sizeLimitMessage(c.size), c.text) << c.size;
  }
}

TEST(FileErrorText, UsesTheSystemDescriptionInLowerCase) {
  EXPECT_EQ(fileErrorText("stat", "a b", ENOENT), "stat a b: no such file or directory");
  EXPECT_EQ(fileErrorText("read", "", EISDIR), "read : is a directory");
  EXPECT_EQ(describeErrno(ELOOP), "too many levels of symbolic links");
  EXPECT_EQ(describeErrno(99999), "errno 99999");
}

// Linux's words on every platform: the C runtime of Windows words some of them otherwise.
TEST(DescribeErrno, SaysWhatLinuxSays) {
  const struct {
    int number;
    std::string text;
  } cases[] = {
      {ENOENT, "no such file or directory"}, {EACCES, "permission denied"},
      {ENOTDIR, "not a directory"},          {ELOOP, "too many levels of symbolic links"},
      {ENAMETOOLONG, "file name too long"},  {EISDIR, "is a directory"},
      {ENOMEM, "cannot allocate memory"},    {EMFILE, "too many open files"},
      {EBUSY, "device or resource busy"},    {EIO, "input/output error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describeErrno(c.number), c.text) << c.number;
  }
}

}  // namespace
}  // namespace checksum_submit
