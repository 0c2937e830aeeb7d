/*
 * Helpers for a SQLite database file on disk. They list its side files, check the file system and
 * the file before it is opened, and create the file with owner-only permissions.
 */
#include "registry/store/store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_source.h"

namespace checksum_submit {

std::vector<std::string> storeFiles(const std::string& path) {
  return {path, path + "-journal", path + "-wal", path + "-shm"};
}

bool onReadOnlyFileSystem(const std::string& path) {
  struct statvfs status;
  return ::statvfs(path.c_str(), &status) == 0 && (status.f_flag & ST_RDONLY) != 0;
}

bool hasWriteAheadLog(const std::string& path) {
  struct stat status;
  return ::stat((path + "-wal").c_str(), &status) == 0 && status.st_size > 0;
}

Expected<void> checkNotEmpty(const std::string& path) {
  // A size that can't be read passes, as a missing file does; only a size read as exactly zero is
  // refused.
  if (const auto size = statSize(path); size.ok() && size.value() == 0) {
    return Failure{"baza " + path + " to pusty plik; nie ma czego kopiować"};
  }
  return {};
}

Expected<void> createPrivately(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // EEXIST counts as success, so a repeated call on the same path changes nothing.
    return errno == EEXIST ? Expected<void>() : Failure{fileErrorText("open", path, errno)};
  }
  ::close(fd);
  return {};
}

}  // namespace checksum_submit
